#include "acquisition/RecordWriter.h"

#include <algorithm>
#include <system_error>

#include "text/Cp1250.h"
#include "text/TextFile.h"

namespace records {

namespace {

// One append carries at most this much of the waiting lines: a failed one costs a
// little, and a nearly full disk still takes the lines one by one.
constexpr std::size_t chunkBytes = 16 * 1024;

std::string cp(const char* utf8)
{
    return text::utf8ToCp1250(utf8);
}

} // namespace

Placement placeRecordFile(const std::string& directoryCp1250, const std::string& nameCp1250)
{
    const std::filesystem::path directory = text::pathFromCp1250(directoryCp1250);
    const std::filesystem::path name = text::pathFromCp1250(nameCp1250);
    std::error_code ec;
    if (!directory.empty() && std::filesystem::is_directory(directory, ec))
        return {directory / name, false};
    return {name, !directory.empty()};
}

std::filesystem::path recordFilePath(const std::string& directoryCp1250, const std::string& nameCp1250)
{
    return placeRecordFile(directoryCp1250, nameCp1250).file;
}

std::string shownPath(const std::filesystem::path& file)
{
    const std::u8string u = file.u8string();
    return text::utf8ToCp1250(std::string(u.begin(), u.end()));
}

bool countDownToNth(int& left, int n)
{
    left -= 1;
    if (left >= 1)
        return false;
    left = n;
    return true;
}

bool countUpToNth(int& since, int n)
{
    since += 1;
    if (since < n)
        return false;
    since = 0;
    return true;
}

namespace {

// How far back a cut last line is looked for: far beyond any record line.
constexpr std::size_t endCheckBytes = 64 * 1024;

// A last line without its line end is cut off (a file of nothing else removed), so
// that the next line does not glue onto it. A file read back fails nothing here: the
// append goes on and says what is wrong.
void cutUnendedLine(FileLayer& files, const std::filesystem::path& file, std::uintmax_t& size, bool& exists)
{
    std::string end;
    if (files.readEnd(file, endCheckBytes, end) != Fault::none || end.empty() || end.back() == '\n')
        return;
    const std::size_t lastEnd = end.rfind('\n');
    if (lastEnd == std::string::npos && end.size() < size)
        return; // no line end within reach: not a line of ours, leave it
    const std::uintmax_t whole = size - end.size() + (lastEnd == std::string::npos ? 0 : lastEnd + 1);
    if (whole == 0 ? files.remove(file) == Fault::none : files.truncate(file, whole) == Fault::none) {
        size = whole;
        exists = whole > 0;
    }
}

} // namespace

AppendResult appendWhole(FileLayer& files, const std::filesystem::path& file, const std::string& header,
                         const std::string& bytes, FileMemory& memory)
{
    AppendResult result;
    if (file.empty() || !file.has_filename()) {
        result.fault = Fault::other;
        return result;
    }
    // An earlier append that could not be undone is undone first: nothing goes after
    // a cut line.
    if (const auto pending = memory.undoPending.find(file); pending != memory.undoPending.end()) {
        result.fault = pending->second ? files.truncate(file, *pending->second) : files.remove(file);
        if (result.fault != Fault::none)
            return result;
        memory.undoPending.erase(pending);
    }
    bool exists = false;
    std::uintmax_t before = 0;
    result.fault = files.size(file, exists, before);
    if (result.fault != Fault::none)
        return result;
    if (exists && before > 0 && memory.endChecked.insert(file).second)
        cutUnendedLine(files, file, before, exists);
    result.created = !exists;
    const bool withHeader = result.created && !header.empty();
    const Fault fault = files.append(file, withHeader ? header + "\r\n" + bytes : bytes);
    if (fault == Fault::none) {
        result.ok = true;
        return result;
    }
    // Back to the file as it was: whatever part of the bytes went in goes out again.
    const Fault undo = exists ? files.truncate(file, before) : files.remove(file);
    if (undo != Fault::none)
        memory.undoPending[file] = exists ? std::optional<std::uintmax_t>(before) : std::nullopt;
    result.created = false;
    result.fault = fault;
    return result;
}

// --- The writer ---------------------------------------------------------------------------

RecordWriter::RecordWriter(FileLayer& files, std::size_t bound)
    : files_(&files)
    , bound_(std::max<std::size_t>(bound, 1))
{
}

WriteReport RecordWriter::write(const Placement& where, const std::string& header, std::string line,
                                std::size_t turnLines)
{
    WriteReport report;
    report.placedFile = where.file;
    if (where.fellBack != fellBack) {
        fellBack = where.fellBack;
        report.folder = fellBack ? WriteReport::Folder::fellBack : WriteReport::Folder::back;
    }
    // Lines of one file and header share their target.
    std::shared_ptr<const Target> target;
    if (!queue.empty() && queue.back().target->file == where.file && queue.back().target->header == header)
        target = queue.back().target;
    else
        target = std::make_shared<const Target>(Target{where.file, header});
    const std::uint64_t number = ++lastNumber;
    queue.push_back({std::move(target), std::move(line), number, false});
    ++perFile[where.file];
    drop(report);
    turn(report, std::max<std::size_t>(turnLines, 1));
    // Not written, it is still the last in the queue.
    report.lineWritten = queue.empty() || queue.back().number != number;
    if (!report.lineWritten)
        queue.back().waited = true;
    return report;
}

WriteReport RecordWriter::retry(std::size_t turnLines)
{
    WriteReport report;
    turn(report, std::max<std::size_t>(turnLines, 1));
    return report;
}

void RecordWriter::drop(WriteReport& report)
{
    while (queue.size() > bound_) {
        const std::filesystem::path& file = queue.front().target->file;
        report.droppedFile = file;
        if (--perFile[file] == 0)
            perFile.erase(file);
        queue.pop_front();
        ++report.dropped;
        ++droppedTotal_;
    }
}

AppendResult RecordWriter::append(const Target& target, std::deque<Line>::const_iterator from,
                                  std::deque<Line>::const_iterator to)
{
    std::string bytes;
    for (auto it = from; it != to; ++it) {
        bytes += it->text;
        bytes += "\r\n";
    }
    return appendWhole(*files_, target.file, target.header, bytes, memory);
}

void RecordWriter::written(std::deque<Line>::iterator from, std::deque<Line>::iterator to, WriteReport& report)
{
    const std::filesystem::path& file = from->target->file;
    std::size_t count = 0, late = 0;
    for (auto it = from; it != to; ++it) {
        ++count;
        late += it->waited ? 1 : 0;
    }
    report.written += count;
    if (late)
        lateWritten[file] += late;
    auto left = perFile.find(file);
    left->second -= count;
    if (left->second == 0) {
        perFile.erase(left);
        if (const auto l = lateWritten.find(file); l != lateWritten.end()) {
            report.caughtUp.emplace_back(file, l->second);
            lateWritten.erase(l);
        }
    }
}

void RecordWriter::turn(WriteReport& report, std::size_t turnLines)
{
    // A file that failed in this turn keeps its lines, in their order; the lines of
    // other files may still go.
    std::vector<const Target*> failedTargets;
    std::vector<std::filesystem::path> failedFiles;
    auto failed = [&](const Target* t) {
        if (std::find(failedTargets.begin(), failedTargets.end(), t) != failedTargets.end())
            return true;
        if (std::find(failedFiles.begin(), failedFiles.end(), t->file) == failedFiles.end())
            return false;
        failedTargets.push_back(t);
        return true;
    };

    std::size_t tried = 0;
    auto it = queue.begin();
    while (it != queue.end() && tried < turnLines) {
        const Target* target = it->target.get();
        if (failed(target)) {
            ++it;
            continue;
        }
        // A run of lines of this file, within the turn and the chunk.
        auto end = it;
        std::size_t bytes = 0;
        while (end != queue.end() && tried + std::size_t(end - it) < turnLines && end->target->file == target->file
               && (end == it || bytes + end->text.size() + 2 <= chunkBytes)) {
            bytes += end->text.size() + 2;
            ++end;
        }
        AppendResult r = append(*target, it, end);
        // A disk that takes no chunk may still take one line.
        if (!r.ok && end - it > 1) {
            end = std::next(it);
            r = append(*target, it, end);
        }
        tried += std::size_t(end - it);
        if (r.ok) {
            if (r.created)
                report.created.push_back(target->file);
            written(it, end, report);
            it = queue.erase(it, end);
            continue;
        }
        failedTargets.push_back(target);
        failedFiles.push_back(target->file);
        if (report.fault == Fault::none) {
            report.fault = r.fault;
            report.failedFile = target->file;
        }
        ++it;
    }
    report.waiting = queue.size();
    if (report.fault != Fault::none)
        report.failedWaiting = perFile.count(report.failedFile) ? perFile.at(report.failedFile) : 0;
}

std::vector<std::pair<std::filesystem::path, std::size_t>> RecordWriter::waitingByFile() const
{
    std::vector<std::pair<std::filesystem::path, std::size_t>> files;
    for (const Line& line : queue) {
        const auto& file = line.target->file;
        if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.first == file; }))
            files.emplace_back(file, perFile.at(file));
    }
    return files;
}

// --- What the operator is told ---------------------------------------------------------------

std::string faultText(Fault fault)
{
    switch (fault) {
    case Fault::none: return {};
    case Fault::noRoom: return cp("brak miejsca na dysku");
    case Fault::noAccess: return cp("brak dostępu");
    case Fault::folderGone: return cp("brak folderu");
    case Fault::other: return cp("błąd systemu");
    }
    return {};
}

namespace {

// The file of a change of folder with its whole path: a fallback file is placed by name
// alone, in the current directory, and the operator has to find it.
std::string shownWholePath(const std::filesystem::path& file)
{
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(file, ec);
    return shownPath(ec ? file : whole.lexically_normal());
}

} // namespace

std::vector<std::string> reportMessages(const WriteReport& r)
{
    std::vector<std::string> messages;
    if (r.folder == WriteReport::Folder::fellBack)
        messages.push_back(cp("Brak folderu pomiarów, zapis do pliku: ") + shownWholePath(r.placedFile));
    else if (r.folder == WriteReport::Folder::back)
        messages.push_back(cp("Folder pomiarów znów dostępny, zapis do pliku: ") + shownWholePath(r.placedFile));
    if (r.dropped)
        messages.push_back(cp("Przepełniona kolejka zapisu.. ") + shownPath(r.droppedFile)
                           + cp(": utracono najstarsze linie: ") + std::to_string(r.dropped) + ".");
    for (const auto& [file, lines] : r.caughtUp)
        messages.push_back(cp("Zapisano zaległe linie do pliku: ") + shownPath(file) + " (" + std::to_string(lines)
                           + ").");
    if (r.fault != Fault::none)
        messages.push_back(cp("Błąd zapisu pliku.. ") + shownPath(r.failedFile) + ": " + faultText(r.fault)
                           + cp(". Czeka linii: ") + std::to_string(r.failedWaiting) + ".");
    return messages;
}

std::vector<std::string> waitingMessages(const RecordWriter& writer)
{
    std::vector<std::string> messages;
    for (const auto& [file, count] : writer.waitingByFile())
        messages.push_back("Nie zapisano do pliku: " + shownPath(file) + " linii: " + std::to_string(count) + ".");
    return messages;
}

} // namespace records
