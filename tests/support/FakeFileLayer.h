#pragma once
// A file layer for tests: files in memory on a disk whose room, access and folder the
// test sets. An append that does not fit writes what fits, then fails for want of room,
// as a real file system does; cutting a file back gives its room back.
#include "acquisition/FileLayer.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

class FakeFileLayer : public records::FileLayer {
public:
    using Fault = records::Fault;

    std::map<std::filesystem::path, std::string> files;
    std::optional<std::size_t> room;   // bytes the disk still takes; none: no limit
    Fault refuse = Fault::none;        // every operation fails so (no access, folder gone …)
    Fault refuseUndo = Fault::none;    // cutting back and removing fail so
    std::map<std::filesystem::path, Fault> refuseFile; // one file's operations fail so
    int appends = 0;
    int tries = 0; // appends begun: each starts by asking the file's size

    std::string text(const std::filesystem::path& file) const
    {
        const auto it = files.find(file);
        return it == files.end() ? std::string() : it->second;
    }

    Fault refused(const std::filesystem::path& file) const
    {
        const auto it = refuseFile.find(file);
        return refuse != Fault::none || it == refuseFile.end() ? refuse : it->second;
    }
    Fault size(const std::filesystem::path& file, bool& exists, std::uintmax_t& bytes) override
    {
        const auto it = files.find(file);
        exists = it != files.end();
        bytes = exists ? it->second.size() : 0;
        ++tries;
        return refused(file);
    }
    Fault append(const std::filesystem::path& file, std::string_view bytes) override
    {
        ++appends;
        if (refused(file) != Fault::none)
            return refused(file);
        std::string& f = files[file]; // opened: made, even when nothing more fits
        const std::size_t fits = room ? std::min(*room, bytes.size()) : bytes.size();
        f.append(bytes.substr(0, fits));
        if (room)
            *room -= fits;
        return fits < bytes.size() ? Fault::noRoom : Fault::none;
    }
    Fault truncate(const std::filesystem::path& file, std::uintmax_t bytes) override
    {
        if (refuse != Fault::none || refuseUndo != Fault::none)
            return refuse != Fault::none ? refuse : refuseUndo;
        std::string& f = files[file];
        if (room && bytes < f.size())
            *room += f.size() - bytes;
        f.resize(bytes);
        return Fault::none;
    }
    Fault remove(const std::filesystem::path& file) override
    {
        if (refuse != Fault::none || refuseUndo != Fault::none)
            return refuse != Fault::none ? refuse : refuseUndo;
        if (const auto it = files.find(file); it != files.end()) {
            if (room)
                *room += it->second.size();
            files.erase(it);
        }
        return Fault::none;
    }
    Fault readEnd(const std::filesystem::path& file, std::size_t bytes, std::string& end) override
    {
        const std::string& f = files[file];
        end = f.substr(f.size() > bytes ? f.size() - bytes : 0);
        return refuse;
    }
};
