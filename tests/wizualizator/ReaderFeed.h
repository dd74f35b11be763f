#pragma once
// Feeds a reader the bytes of a file as the tests give them.
#include <string>
#include <string_view>

#include "reader/FileReader.h"

template <class Reader>
Reader readAll(std::string_view bytes)
{
    Reader reader;
    reader.feed(bytes);
    reader.finish();
    return reader;
}
