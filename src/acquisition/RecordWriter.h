#pragma once
// The one writer of the station's record files: the measurement file and the module
// records (.wsd). Both go where the measurement directory says, or to the current
// directory when it is not there; both keep every N-th record.
//
// A file holds whole lines only: each append is one write, and an append the file
// system takes only in part is undone (the file cut back to the length it had, or
// removed when the append made it). A line that cannot be written is not lost: it
// waits, in order, with the lines due after it; every later line and every retry
// first tries the waiting ones, and none is written twice. The writer says what
// happened in a report; the texts shown about it are made here, shown by the callers.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/FileLayer.h"

namespace records {

// Where a record goes: the file, and whether it is there only because the
// measurement directory is not.
struct Placement {
    std::filesystem::path file;
    bool fellBack = false;
};

// The file `name` in `directory`; when that directory is not there, in the current
// one, so that the record is not lost.
Placement placeRecordFile(const std::string& directoryCp1250, const std::string& nameCp1250);
std::filesystem::path recordFilePath(const std::string& directoryCp1250, const std::string& nameCp1250);

// A path as the message panel shows it (Windows-1250).
std::string shownPath(const std::filesystem::path& file);

// Which records are kept: every N-th. The two files count as their rules say, and
// only here: the measurement file counts down (`left` starts at 0, so the first record
// is kept; after a kept one `left` := n, the n of that moment), the module records
// count up (`since` records since the last kept one; kept when it reaches the n of
// this record, and `since` := 0).
bool countDownToNth(int& left, int n);
bool countUpToNth(int& since, int n);

struct AppendResult {
    bool ok = false;
    bool created = false; // the file was not there before: it got the header, if any
    Fault fault = Fault::none;
};

// What one turn of the writer did.
struct WriteReport {
    bool lineWritten = false;      // the line handed to write() is in its file
    std::size_t written = 0;       // lines written in this turn
    std::size_t waiting = 0;       // lines waiting after it, all files
    // The first file that failed in this turn, why, and how many of its lines wait.
    std::filesystem::path failedFile;
    Fault fault = Fault::none;
    std::size_t failedWaiting = 0;
    std::vector<std::filesystem::path> created; // files this turn made (with their header)
    // Files whose waiting lines have all been written now, with how many had waited.
    std::vector<std::pair<std::filesystem::path, std::size_t>> caughtUp;
    // Lines given up over the bound, oldest first, and the file of the last of them.
    std::size_t dropped = 0;
    std::filesystem::path droppedFile;
    // The measurement directory went away (records now in the current directory) or
    // came back; `placedFile` is where the line went.
    enum class Folder { same, fellBack, back } folder = Folder::same;
    std::filesystem::path placedFile;
};

// The panel's texts for a report, in the order to show them (the last one stays).
std::vector<std::string> reportMessages(const WriteReport& report);
class RecordWriter;
// "Nie zapisano do pliku: … linii: N." for each file of `writer` with lines waiting.
std::vector<std::string> waitingMessages(const RecordWriter& writer);
// "brak miejsca na dysku", "brak dostępu", "brak folderu", "błąd systemu" (Windows-1250).
std::string faultText(Fault fault);

// What the writer keeps about its files between appends.
struct FileMemory {
    // Appends that could not be undone: the length to cut the file back to (nullopt:
    // remove it), done before the next append to it.
    std::map<std::filesystem::path, std::optional<std::uintmax_t>> undoPending;
    // Files whose end has been looked at since the station started.
    std::set<std::filesystem::path> endChecked;
};

class RecordWriter {
public:
    // A day of records at one a second.
    static constexpr std::size_t defaultBound = 86400;
    // Lines one turn writes at most; more wait for the next turn, so that a long
    // queue never holds the window.
    static constexpr std::size_t defaultTurnLines = 2048;

    explicit RecordWriter(FileLayer& files = systemFiles(), std::size_t bound = defaultBound);

    void useFileLayer(FileLayer& files) { files_ = &files; }

    // A due line for `where` (its header used when the file is made): it goes in
    // after the lines that wait, then as many as can go are written.
    WriteReport write(const Placement& where, const std::string& header, std::string line,
                      std::size_t turnLines = defaultTurnLines);
    // Tries the waiting lines again.
    WriteReport retry(std::size_t turnLines = defaultTurnLines);

    std::size_t waiting() const { return queue.size(); }
    // The files with lines waiting, and how many each, in the order of their first one.
    std::vector<std::pair<std::filesystem::path, std::size_t>> waitingByFile() const;
    // Lines given up over the bound since the writer was made.
    std::size_t droppedTotal() const { return droppedTotal_; }

private:
    struct Target {
        std::filesystem::path file;
        std::string header;
    };
    struct Line {
        std::shared_ptr<const Target> target;
        std::string text;
        std::uint64_t number = 0; // the order it was due in
        bool waited = false;      // it did not go at the turn it was due
    };

    void turn(WriteReport& report, std::size_t turnLines);
    void drop(WriteReport& report);
    void written(std::deque<Line>::iterator from, std::deque<Line>::iterator to, WriteReport& report);
    AppendResult append(const Target& target, std::deque<Line>::const_iterator from,
                        std::deque<Line>::const_iterator to);

    FileLayer* files_;
    std::size_t bound_;
    std::deque<Line> queue;
    std::map<std::filesystem::path, std::size_t> perFile;     // lines waiting per file
    std::map<std::filesystem::path, std::size_t> lateWritten;  // waited lines written since
    FileMemory memory;
    std::size_t droppedTotal_ = 0;
    std::uint64_t lastNumber = 0;
    bool fellBack = false;
};

// Appends `bytes` (whole CR LF lines; when the file is new and `header` is not empty,
// `header` and CR LF before them) with one write, then closes the file.
// Writes through `files` whole or not at all: on a fault the file is cut back to the
// length it had, or removed when this append made it; when that undo fails too, it is
// done before the next append to the file. The first append to a file in a run also
// cuts back a last line without its line end, which only a station killed between a
// failed append and its undo leaves.
AppendResult appendWhole(FileLayer& files, const std::filesystem::path& file, const std::string& header,
                         const std::string& bytes, FileMemory& memory);

} // namespace records
