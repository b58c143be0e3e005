// Places and text widths shared by the chart window's painting areas.
#pragma once

#include <QFontMetrics>
#include <QPoint>
#include <QString>
#include <algorithm>
#include <cmath>

namespace kvn::view {

// Positions inside the picture boxes are given in twips; the windows are laid
// out at 15 twips a pixel.
constexpr double kTwipsPerPixel = 15;
constexpr double Twips(double twips) { return twips / kTwipsPerPixel; }

// Texts start on whole pixels, as the positions in twips are meant to be
// (it also lets the glyph cache serve every text from one set of glyphs).
inline QPoint At(double x, double y) {
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

// The smallest font, in pixels, that a text is shrunk to so as to fit.
constexpr int kSmallestTextPx = 6;

// The pixels a text covers drawn from x = 0: its advance, or further where
// its last glyph reaches beyond it (an italic, say).
inline int TextWidth(const QFontMetrics& metrics, const QString& text) {
  return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
}

}  // namespace kvn::view
