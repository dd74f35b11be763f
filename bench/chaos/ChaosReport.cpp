// The chaos soak's table: every line accounted for at every hop, the recoveries, the
// stalls, and the memory and descriptors at the start and the end, the goals beside.
#include "ChaosBench.h"

namespace chaos {
namespace {

// Settles the account at the end of a run. report reads the measurement file back and matches its
// lines by text with what the station logged and the editor held, and by byte offset with the
// records the subscriber heard and the lab stored. It prints the figures, the recovery times and
// the troubles, then turns the losses into the exit code. ratioText and flat take a pointer to
// member, so the same pair serves memory and descriptors.
QString ratioText(const Figures& a, const Figures& b, long Figures::*field, const char* unit)
{
    if (a.*field <= 0 || b.*field <= 0)
        return QStringLiteral("n/a");
    // 20000 and 20500 with the unit kB give "20000 -> 20500 kB (1.025x)".
    return QStringLiteral("%1 -> %2 %3 (%4x)")
        .arg(a.*field)
        .arg(b.*field)
        .arg(QLatin1String(unit))
        .arg(double(b.*field) / double(a.*field), 0, 'f', 3);
}

// A figure of zero or less misses the goal, just as ratioText shows it as n/a. The rows print
// their limit as fixed text, so a change of growthGoal has to be made there too.
bool flat(const Figures& a, const Figures& b, long Figures::*field)
{
    return a.*field > 0 && b.*field > 0 && double(b.*field) <= growthGoal * double(a.*field);
}

} // namespace

int Bench::report()
{
    const QString file = QDir(measurementDir).filePath(fileName);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    // If the file cannot be opened this stays empty, and every logged line then counts as never
    // written.
    const QByteArray bytes = f.readAll();
    // The file's lines with their offsets; the header is no measurement.
    struct FileLine {
        // Counted in the file's raw bytes, before decoding can change a line's length, because the
        // offsets in the record ids are looked up among these.
        qint64 offset;
        QString text;
        bool whole;
    };
    std::vector<FileLine> fileLines;
    // For "ab\r\ncd" the lines start at 0 and 4; the second finds no line end, so it runs to byte
    // 6 and is not whole.
    for (qint64 at = 0; at < bytes.size();) {
        const qint64 end = bytes.indexOf("\r\n", at);
        const bool whole = end >= 0;
        const qint64 stop = whole ? end : bytes.size();
        const QByteArray raw = bytes.mid(at, stop - at);
        fileLines.push_back({at, QString::fromStdString(text::cp1250ToUtf8(raw.toStdString())), whole});
        at = whole ? end + 2 : bytes.size();
    }
    // The header only leaves the list; the lines after it keep their offsets in the file.
    if (!fileLines.empty() && !fileLines.front().text.isEmpty() && !fileLines.front().text.front().isDigit())
        fileLines.erase(fileLines.begin());

    // Counts and not sets, since two measurements may have the same text.
    std::map<QString, int> logged, inFile, inMemo;
    for (const Line& l : lines)
        ++logged[l.text];
    for (const FileLine& l : fileLines)
        ++inFile[l.text];
    // Editor lines that match nothing the station logged are passed over, so they cannot make up
    // for a missing one.
    for (const QString& m : memo)
        if (logged.count(m))
            ++inMemo[m];
    long cut = 0, never = 0, twice = 0, memoLines = 0, noNumbers = 0;
    // Lines whose values are not all numbers (a garbled reply of the unit taken apart):
    // the monitor publishes no record of them.
    for (const FileLine& l : fileLines) {
        const QStringList words = l.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Starts at 1 to pass over the time of day. The first bad word ends the search, so a line
        // counts once however many it has.
        for (qsizetype i = 1; i < words.size(); ++i) {
            double v = 0;
            if (!text::parseNumber(words[i].toStdString(), v)) {
                ++noNumbers;
                break;
            }
        }
    }
    // A torn line shows in two figures: logged as "12:00:01 3.51" but found as "12:00:01 3.5", it
    // is one cut line here and one never written below.
    for (const FileLine& l : fileLines)
        cut += !l.whole || !logged.count(l.text);
    for (const auto& [text, n] : logged) {
        const int written = inFile.count(text) ? inFile[text] : 0;
        // Logged 2 and written 1 adds one never written; logged 1 and written 2 adds one written
        // twice. Each text is settled alone, so a loss and a double do not cancel out.
        never += std::max(0, n - written);
        twice += std::max(0, written - n);
    }
    for (const auto& [text, n] : inMemo)
        memoLines += n;

    // The records as the subscriber heard them, by the file's offsets.
    std::set<qint64> offsets;
    for (const FileLine& l : fileLines)
        offsets.insert(l.offset);
    const auto messages = subscriber->messages();
    std::set<QString> identities;
    std::set<qint64> published;
    long outOfOrder = 0, repeats = 0, foreign = 0;
    QString highest;
    std::set<QString> seen;
    for (const auto& m : messages) {
        // Repeats leave before the order check, or a record delivered again would count as out of
        // order too.
        if (!seen.insert(m.id).second) {
            ++repeats;
            continue;
        }
        identities.insert(identityOf(m.id));
        // The ids are compared as text. The highest never goes back, so of records heard as 1, 3,
        // 2, 4 only the 2 is out of order.
        if (!highest.isEmpty() && m.id < highest)
            ++outOfOrder;
        highest = std::max(highest, m.id);
        // An id counts as published only if a listed line starts at its offset; otherwise it is
        // foreign.
        if (offsets.count(offsetOf(m.id)))
            published.insert(offsetOf(m.id));
        else
            ++foreign;
    }
    std::set<qint64> stored;
    long storedForeign = 0;
    const std::vector<QString> historyIds = history->ids();
    // The casts to void give both arms the one type the conditional needs.
    for (const QString& id : historyIds)
        (offsets.count(offsetOf(id)) ? (void)stored.insert(offsetOf(id)) : (void)++storedForeign);

    const auto goal = [](bool met) { return met ? "met" : "NOT MET"; };
    const long fileCount = long(fileLines.size());
    std::printf("\nKELVARIO chaos soak: %d min of 1 s measurements, a fault every %d s (%zu faults), seed %u\n",
                minutes, faultEverySeconds, faults.size(), seed);
    std::printf("%-58s %-26s %-14s %s\n", "figure", "value", "goal", "");
    auto row = [](const char* what, const QString& value, const char* goalText, const char* verdict) {
        std::printf("%-58s %-26s %-14s %s\n", what, qPrintable(value), goalText, verdict);
    };
    row("ticks of the series (measurements logged)", QString::number(lines.size()), "", "");
    row("lines in the editor", QString::number(memoLines), "= ticks", goal(memoLines == long(lines.size())));
    row("lines in the measurement file", QString::number(fileCount), "= ticks", goal(fileCount == long(lines.size())));
    row("cut lines", QString::number(cut), "0", goal(cut == 0));
    row("lines never written", QString::number(never), "0", goal(never == 0));
    row("lines written twice", QString::number(twice), "0", goal(twice == 0));
    // Equal figures can still miss the goal: with 100 / 100 and one foreign record, the row shows
    // 100 / 100 and NOT MET.
    row("records published (distinct ids) / lines in the file",
        QStringLiteral("%1 / %2").arg(published.size()).arg(fileCount), "equal",
        goal(long(published.size()) == fileCount && foreign == 0));
    if (noNumbers)
        row("  file lines whose values are not all numbers", QString::number(noNumbers), "", "");
    row("  out of order", QString::number(outOfOrder), "0", goal(outOfOrder == 0));
    row("  repeats (QoS 1 allows them)", QString::number(repeats), "reported", "");
    row("records in the lab's history / lines in the file", QStringLiteral("%1 / %2").arg(stored.size()).arg(fileCount),
        "equal", goal(long(stored.size()) == fileCount && storedForeign == 0));
    // The fault named is the last one started when the stall was reported, even if it was already
    // over. Like the memory and descriptor rows, this one has no part in the exit code.
    row("window's longest stall, ms (working on its processor)",
        QStringLiteral("%1 (%2)%3")
            .arg(longestStall, 0, 'f', 1)
            .arg(longestStallBusy, 0, 'f', 1)
            .arg(longestStallFault >= 0 ? QStringLiteral(" in ") + QLatin1String(kindName(longestStallFault)) : QString()),
        "<= 20 ms", goal(longestStall <= stallGoalMs));
    const struct {
        const char* name;
        const Figures& a;
        const Figures& b;
    } procs[] = {{"station", stationStart, stationEnd}, {"monitor", monitorStart, monitorEnd}, {"lab monitor", labStart, labEnd}};
    for (const auto& p : procs) {
        // The buffer behind qPrintable lives only to the end of this statement, so the text is
        // passed straight into row and not kept in a variable.
        row(qPrintable(QStringLiteral("%1: resident memory, start -> end").arg(QLatin1String(p.name))),
            ratioText(p.a, p.b, &Figures::rssKb, "kB"), "<= 1.05x", goal(flat(p.a, p.b, &Figures::rssKb)));
        row(qPrintable(QStringLiteral("%1: open descriptors, start -> end").arg(QLatin1String(p.name))),
            ratioText(p.a, p.b, &Figures::fds, ""), "<= 1.05x", goal(flat(p.a, p.b, &Figures::fds)));
    }
    std::printf("\nfrom the end of each fault to the first fresh measurement line at its hop, s\n");
    std::printf("%-24s %6s %8s %8s %8s %7s\n", "fault", "times", "min", "median", "max", "never");
    long neverRecovered = 0;
    for (int k = 0; k < kindCount; ++k) {
        std::vector<double> took;
        int count = 0, missing = 0, skipped = 0;
        for (const Fault& f : faults) {
            if (f.kind != k)
                continue;
            ++count;
            // Tested first, because endFault gives a skipped fault a recovery time equal to its
            // end, which would otherwise enter the times as 0.0 s.
            if (f.skipped)
                ++skipped;
            else if (f.recovered < 0)
                ++missing;
            else
                took.push_back(double(f.recovered - f.end) / 1000);
        }
        neverRecovered += missing;
        std::sort(took.begin(), took.end());
        // Without the count > 0, a kind whose turn never came (0 == 0) would read as skipped.
        if (skipped == count && count > 0) {
            std::printf("%-24s %6d  skipped (not root)\n", kindName(k), count);
            continue;
        }
        if (took.empty()) {
            std::printf("%-24s %6d %8s %8s %8s %7d\n", kindName(k), count, "-", "-", "-", missing);
            continue;
        }
        // For an even count the median is the upper of the middle two: of 1, 2, 3 and 4 s it is 3.
        std::printf("%-24s %6d %8.1f %8.1f %8.1f %7d\n", kindName(k), count, took.front(), took[took.size() / 2],
                    took.back(), missing);
    }
    if (!slowEvents.empty()) {
        std::sort(slowEvents.begin(), slowEvents.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::printf("\nevents that held the window's thread over 20 ms: %zu; the longest:\n", slowEvents.size());
        for (size_t i = 0; i < slowEvents.size() && i < 5; ++i)
            std::printf("  %s\n", qPrintable(slowEvents[i].second));
    }
    if (!errors.empty()) {
        std::printf("\nwhat went wrong on the way:\n");
        for (const QString& e : errors)
            std::printf("  %s\n", qPrintable(e));
    }
    // front and back of an empty panel are undefined, hence the empty strings.
    std::printf("\nthe message panel said %zu times; first and last: %s | %s\n", panel.size(),
                panel.empty() ? "" : qPrintable(panel.front()), panel.empty() ? "" : qPrintable(panel.back()));
    std::printf("module records heard by the subscriber: %ld; file identities in the ids: %zu\n",
                subscriber->modules(), identities.size());
    std::fflush(stdout);

    // A run without a single tick would meet the equalities as 0 = 0, so empty lines count as a
    // loss, and so does an interrupted run. Repeats are left out, as they are allowed.
    const bool lost = cut || never || twice || memoLines != long(lines.size()) || fileCount != long(lines.size())
        || long(published.size()) != fileCount || foreign || outOfOrder || long(stored.size()) != fileCount
        || storedForeign || neverRecovered || !errors.empty() || lines.empty() || interrupted;
    // Without --check the table is only for reading, and the exit code is 0 whatever was lost.
    if (check && lost) {
        std::printf("chaos soak: FAILED (a line lost, cut, doubled or out of order on its way, or a fault not got "
                    "over; the logs are in %s)\n",
                    qPrintable(path(QStringLiteral("logs"))));
        return 1;
    }
    return 0;
}

} // namespace chaos
