#pragma once
// The monitor's one writer of the Prometheus text format (version 0.0.4): families
// with their HELP and TYPE lines, samples with labels. Whatever the names it is given,
// what it writes stays valid: label values are UTF-8 (a byte that is not is replaced)
// and escaped, and a second sample with the labels of one already written is left out.
// Logic without Qt.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace monitor {

class PrometheusText {
public:
    using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

    // The samples that follow belong to `name`.
    void family(std::string_view name, std::string_view help, std::string_view type = "gauge");
    void sample(Labels labels, double value);
    void sample(Labels labels, std::uint64_t value);
    // The family and its one sample without labels.
    void single(std::string_view name, std::string_view help, std::string_view type, std::uint64_t value);

    const std::string& text() const { return out_; }

private:
    bool open(Labels labels); // the sample's name and labels, unless they were written already

    std::string out_, name_;
    std::unordered_set<std::string> written_;
};

// The longest beginning of `text` of at most `maxBytes` that ends between two UTF-8
// characters (a name cut to a length never ends in half a character).
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);
// `text` with every byte that is not part of a UTF-8 character replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// The shortest text that reads back as the same number, "." whatever the locale.
std::string numberText(double value);

} // namespace monitor
