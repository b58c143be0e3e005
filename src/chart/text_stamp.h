// Texts drawn once into small images of their own, then stamped wherever the
// chart shows them: much cheaper than laying out and drawing their glyphs
// again on every tick.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kvn {

// A text drawn once into a small image of its own, in a font and a colour,
// then stamped wherever it is shown.
class TextStamp {
 public:
  TextStamp() = default;
  explicit TextStamp(std::string_view text) : text_(text) {}
  // True when the text changed.
  bool set(const std::string& text);
  // Draws the text with its top-left corner at `at`, rendering it again
  // first when the text, font, colour, pixel ratio or room changed. What lies
  // beyond maxWidth (in the painter's pixels) is neither drawn nor kept.
  void draw(QPainter& p, QPoint at, const QFont& font, QColor color, qreal dpr, int maxWidth);
  // The memory the stamp holds, its text and image.
  std::size_t bytes() const;

 private:
  std::string text_;
  QImage image_;
  QFont font_;
  QRgb color_ = 0;
  qreal dpr_ = 0;
  int maxWidth_ = 0;
  bool rendered_ = false;
};

// Stamps kept by their text and colour, for texts that come back often (the
// legend's readings). Forgets everything once they hold more than a few
// MiB, or once there are too many of them.
class TextCache {
 public:
  void draw(QPainter& p, QPoint at, std::string_view text, const QFont& font, QColor color,
            qreal dpr, int maxWidth);
  std::size_t bytes() const { return bytes_; }

  static constexpr std::size_t kMaxBytes = std::size_t{4} << 20;
  static constexpr std::size_t kMaxTexts = 1024;

 private:
  std::unordered_map<std::string, TextStamp> stamps_;
  std::size_t bytes_ = 0;
  std::string key_;
};

}  // namespace kvn
