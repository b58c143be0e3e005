// The strip chart below its window, on the fake driver: what a load and a
// tick read, and where their readings go.
#include "chart/chart_session.h"

#include <gtest/gtest.h>

#include "support/fake_driver.h"

namespace kvn {
namespace {

TEST(ChartSession, LoadAndEachTickReadEverySourceIntoTheChart) {
  test::FakeDriver driver;
  ProgramValues values;
  ChanTable table;
  for (int n = 0; n < kChartSources; ++n) SetChannelDefaults(table, n);
  table[0].InUse = -1;
  ChartSession session(driver, values, table);
  driver.setDefault("envReadAna", 7);
  session.load();
  // One reading of every source fills the chart: the temperatures are read
  // before each of the twelve.
  EXPECT_EQ(driver.count("envReadTemp"), 12);
  EXPECT_EQ(session.model().sample(0, 0), 7);
  EXPECT_EQ(session.model().sample(0, 69), 7);
  EXPECT_EQ(session.timer().interval(), 50);
  EXPECT_FALSE(session.timer().isActive());

  driver.tempCurrent = 300;
  driver.tempLow = 511;
  const ChartFrame& frame = session.tick({});
  EXPECT_EQ(driver.count("envReadTemp"), 24);
  EXPECT_EQ(&frame, &session.frame());
  ASSERT_EQ(frame.legend.size(), 1u);
  EXPECT_EQ(frame.legend[0].text, "Ana1 = 7 units");
  // The program-wide temperatures hold the last source's reading: the low
  // set point sign-corrected, the others as read.
  EXPECT_EQ(values.TempCurrent, 300);
  EXPECT_EQ(values.TempLowSet, -1);
}

}  // namespace
}  // namespace kvn
