#pragma once
// One measured quantity: a sensor-module channel or the laser distance. It keeps the
// last value with its zero, scale and running extremes, and writes its numbers with
// the number of decimals it was last given.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct TPomiar {
    using FormatField = std::array<char, 10>;

    std::string label;         // channel tag the transmissions are matched against, e.g. "L1"
    std::string labelAndValue; // label, a blank, FormatValue(); rebuilt with every value
    std::string strWart;       // value text as received (distance: the reading to zero on)
    std::string zeroText;      // strWart as it stood when the zero was last taken
    std::uint8_t valid = 0;    // 1 when the last value text converted to a number
    std::uint8_t zeroed = 0;   // 1 when readings are reduced by zero
    float value = 0;           // (number received - zero) * scale
    float zero = 0;
    float max = -9999999;      // extremes only ever move outward during a run
    float min = 9999999;
    float scale = 1.0f;
    std::int32_t position = 0; // 1-based place of the tag in the last transmission carrying it
    std::int32_t decimals = 0; // index into formats; clamped to 0..6 when writing
    std::array<FormatField, 7> formats = {{{"#0"}, {"0.0"}, {"0.#0"}, {"0.##0"}, {"0.###0"},
                                           {"0.####0"}, {"0.#####0"}}};

    std::string FormatValue() const;
    std::string FormatZero() const;
    std::string FormatMin() const;
    std::string FormatMax() const;
    // The text as a number with this record's decimals (zero and scale not applied);
    // "FormatError" when the text is not a number.
    std::string FormatText(std::string_view text) const;
    // Takes the trimmed strWart as the new zero: 0 when taken or nothing to take,
    // 1 when strWart is not a number (zero and zeroText then keep their values).
    std::int32_t TakeZero();

    // A number as this record writes it: rounded to `decimals` places, halves away
    // from zero, "." always.
    std::string formatNumber(double v) const;

    // A double stored into a field: rounded to float, beyond the float range +-inf.
    static float toFloat(double v);
};
