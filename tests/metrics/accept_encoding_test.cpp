/*
 * Checks AcceptsGzip against a table of Accept-Encoding values: gzip counts only as a whole coding
 * name, in any letter case and amid spaces or tabs, whose q weight is not zero.
 */
#include "metrics/accept_encoding.h"

#include <gtest/gtest.h>

namespace kvn {
namespace {

TEST(AcceptEncodingTest, GzipOnlyWhenACodingNamedGzipHasNoWeightOfZero) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"identity, GZIP;q=0.5", true},
      {" deflate ,\tgzip ; Q=1 ", true},
      {"gzip;level=9", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0, gzip", false},  // the first coding named gzip decides
      {"identity", false},
      {"x-gzip, gzipped, gzip-1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
  // A null header is taken without failing and answers false.
  EXPECT_FALSE(AcceptsGzip(nullptr));
}

}  // namespace
}  // namespace kvn
