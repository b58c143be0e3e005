// NumValue on any bytes, and the number forms on whatever it gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "forms/num_forms.h"
#include "fuzz_check.h"

using kvn::fuzz::Check;

// Every check below must hold for any input bytes, the empty input included, because NumValue is
// given the raw text unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double v = kvn::NumValue(text);
  Check(!std::isnan(v), "NumValue gave NaN");
  Check(!(v == 0 && std::signbit(v)), "NumValue gave negative zero");

  const std::string shown = kvn::NumText(v);
  Check(!shown.empty() && shown.find_first_of(" ,\t") == std::string::npos,
        "NumText gave an empty text or one with a blank or comma");
  // A non-negative value gets one blank in front of its NumText and a negative one gets none;
  // every value gets one blank after it.
  Check(kvn::FileForm(v) == (v < 0 ? "" : " ") + shown + " ", "FileForm is not NumText with blanks");

  const double rounded = kvn::RoundHalfEven(v);
  const std::int32_t i32 = kvn::ToInt32(v);
  const std::int16_t i16 = kvn::ToInt16(v);
  // FitsInt32 must be true exactly when ToInt32 gives back the rounded value. For example, 3e9
  // rounds to itself, but no int32 can hold it, so FitsInt32(3e9) must be false.
  Check(kvn::FitsInt32(v) == (static_cast<double>(i32) == rounded),
        "FitsInt32 disagrees with ToInt32");
  // The signs are compared only when both results are non-zero.
  Check((i16 >= 0) == (i32 >= 0) || i32 == 0 || i16 == 0, "ToInt16 and ToInt32 differ in sign");
  // Infinities are left out, because infinity minus infinity is NaN and would fail any comparison.
  if (std::isfinite(v)) {
    Check(std::fabs(rounded - v) <= 0.5, "RoundHalfEven moved by more than one half");
  }

  if (std::isfinite(v)) {
    const double back = kvn::NumValue(shown);
    Check(std::isfinite(back), "NumText of a finite value read back as infinity");
    {
      // The slack grows with the value: 1000.0 may read back within 1e-11. The denorm_min term
      // keeps the slack above zero when v is 0.
      const double slack = std::fabs(v) * 1e-14 + std::numeric_limits<double>::denorm_min();
      Check(std::fabs(back - v) <= slack, "NumText does not read back close to the value");
      // Fifteen decimal digits survive a trip through a normal double.
      if (std::fabs(back) >= std::numeric_limits<double>::min()) {
        Check(kvn::NumText(back) == shown, "NumText is not stable through NumValue");
      }
    }
  }
  return 0;
}
