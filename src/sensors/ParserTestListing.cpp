/*
 * Lists, as lines of text, what the parser's key lookups and header parsing make of one line, then
 * the stored table of modules. The key lookups come first and may end the listing early, in which
 * case the header fields of d keep their earlier values. The line is never passed to
 * ParseTransmission, so the modules and channels shown are those left by earlier parses.
 */
#include "sensors/ParserTestListing.h"

#include "text/Cp1250.h"
#include "text/DateTime.h"
#include "text/Number.h"

namespace {

// The listing's labels are written here in UTF-8 and kept as Windows-1250.
std::string cp(const char* utf8)
{
    return text::utf8ToCp1250(utf8);
}

// Lists the modules in table order. The channel records belong to no single module, so the rows
// under a module show the latest values, whichever module sent them.
void listSystems(const TWS72& d, std::vector<std::string>& out)
{
    static const std::string heading = cp("----- Lista systemów. Ilosc= ");
    static const std::string channelsLabel = cp("Max kanałów= ");
    static const std::string countLabel = cp("Ilość pomiarów= ");
    out.push_back(heading + std::to_string(d.systemCount) + "-----------");
    for (int x = 0; x < d.systemCount; ++x) {
        const TSystem& s = d.systems[x];
        out.push_back("--->System nr. " + std::to_string(x));
        out.push_back("nrSystemu= " + std::to_string(s.nrSystemu));
        out.push_back("nazwaSystemu= " + s.nazwaSystemu);
        out.push_back("czasSystemu= " + s.czasSystemu);
        out.push_back("Error= " + s.error);
        out.push_back("Pomiary= " + s.measurements);
        out.push_back("Zwracaj nap.Bateri= " + s.batteryVoltage);
        out.push_back("Zwracaj temp.Baterii= " + s.batteryTemperature);
        out.push_back(channelsLabel + std::to_string(s.channelCount));
        out.push_back(countLabel + std::to_string(s.transmissionCount));
        out.push_back("PomiaryWynik= " + s.PomiaryWynik);
        out.push_back("K: Przecine: Etykieta: strWart.: Wartosc: Zero:    Min:   Max: ");
        // channelCount is one more than the highest record fed, not the number fed. If only "L3"
        // arrived it is 3, and the rows for "L1" and "L2" appear as well.
        for (int j = 0; j < s.channelCount && j < TWS72::kChannels; ++j) {
            const TPomiar& ch = d.channels[j];
            out.push_back(std::to_string(ch.position) + "   " + std::to_string(ch.decimals)
                          + std::string(11, ' ') + ch.label + std::string(6, ' ') + ch.strWart
                          + "    " + ch.FormatValue() + "  " + ch.FormatZero() + "  "
                          + ch.FormatMin() + "  " + ch.FormatMax());
        }
    }
}

} // namespace

// Stops before anything is looked up when the line has fewer than 16 characters; that case leaves
// error empty.
ParserTestListing listParserTest(TWS72& d, std::string_view line, double now)
{
    ParserTestListing r;
    auto& out = r.lines;
    if (line.size() < 16) {
        out.push_back(cp("Nie ma co testować"));
        return r;
    }

    out.push_back("Bat= " + TWS72::ValueAfterKey(line, "Bat"));

    if (TWS72::KeyPosition(line, "L10") != 0) {
        const std::string v = TWS72::ValueAfterKey(line, "L10");
        out.push_back("L10= " + v);
        double number = 0;
        if (!text::parseNumber(v, number)) {
            r.error = "'" + v + "' is not a valid floating point value";
            return r;
        }
        out.push_back("2*L10= " + text::formatGeneral(number * 2));
    } else {
        out.push_back("Brak L10");
    }

    // KeyPosition wants a blank on both sides of the key, so "L1" is not found inside "L10".
    if (TWS72::KeyPosition(line, "L1") != 0)
        out.push_back("L1= " + TWS72::ValueAfterKey(line, "L1"));
    else
        out.push_back("Brak L1");

    if (TWS72::KeyPosition(line, "NeTx") != 0) {
        out.push_back("Teraz= " + text::formatTime(now));
        const std::string v = TWS72::ValueAfterKey(line, "NeTx");
        double next = 0;
        if (!text::parseTime(v, next)) {
            r.error = "'" + v + "' is not a valid time";
            return r;
        }
        // next is a fraction of a day and only the time of day is printed, so the sum runs past
        // midnight without a date: 23:50:00 plus 00:20:00 shows 00:10:00.
        out.push_back("NextTransisja = " + text::formatTime(now + next));
    } else {
        out.push_back("Brak NeTx");
    }

    // This call fills the header fields that the next four lines print, so it has to come before
    // them.
    out.push_back("Zwracaj nazwe= " + d.ZwracajNazwe(line));
    out.push_back("nazwaSystemu= " + d.nazwaSystemu);
    out.push_back("czasSystemu= " + d.czasSystemu);
    out.push_back("Error= " + d.error);
    out.push_back("Pomiary= " + d.measurements);

    if (d.systemCount == 0)
        out.push_back(cp("Brak systemów"));
    else
        listSystems(d, out);
    return r;
}
