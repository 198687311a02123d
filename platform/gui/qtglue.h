// Internal to platform_gui: the Qt side of canvases, bitmaps and regions.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QString>

#include <string>
#include <string_view>

#include "platform/gui/graphics.h"

namespace platform::gui {

// What a canvas draws on: an image, with device (0, 0) at Origin() in image
// pixels, clipped by SystemClip() (device coordinates).
class TCanvasTarget {
 public:
  virtual ~TCanvasTarget() = default;
  virtual QImage* Image() = 0;
  virtual QPoint Origin() const { return {0, 0}; }
  virtual QRegion SystemClip() const = 0;
  // Called after drawing into the image rectangle r (image coordinates).
  virtual void Touched(const QRect& r) { (void)r; }
};

struct TRegion::Impl {
  QRegion r;
};

struct TBitmap::Impl : TCanvasTarget {
  QImage image;
  QImage* Image() override { return image.isNull() ? nullptr : &image; }
  QRegion SystemClip() const override { return QRegion(image.rect()); }
};

namespace qt {

QColor ToQColor(TColor c);
TColor FromQRgb(QRgb rgb);
QRect ToQRect(const TRect& r);
TRect FromQRect(const QRect& r);
QString ToQString(std::string_view cp1252);
QString ToQString(std::u16string_view utf16);
std::u16string ToU16(const QString& s);
std::string ToCp1252(const QString& s);
QFont ToQFont(const TFont& font);
// The effective clip of a canvas in image coordinates.
QRegion ImageClip(const TCanvas& c);
// Logical to image coordinates: image = logical + Offset.
QPoint Offset(const TCanvas& c);

// Calls f(QRgb& pixel, int x, int y) for each visible pixel of the logical
// rectangle r of the canvas (x, y relative to r); returns false without surface.
template <class F>
bool ForEachPixel(TCanvas& c, const QRect& r, F f) {
  TCanvasTarget* t = c.Target();
  if (!t || !t->Image()) return false;
  QImage* img = t->Image();
  QPoint off = Offset(c);
  QRect d = r.translated(off);
  QRegion clip = ImageClip(c) & QRegion(d);
  for (const QRect& q : clip) {
    for (int y = q.top(); y <= q.bottom(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(img->scanLine(y));
      for (int x = q.left(); x <= q.right(); ++x) f(row[x], x - d.x(), y - d.y());
    }
  }
  if (img->format() == QImage::Format_RGB32) {
    for (const QRect& q : clip)
      for (int y = q.top(); y <= q.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img->scanLine(y));
        for (int x = q.left(); x <= q.right(); ++x) row[x] |= 0xFF000000u;
      }
  }
  t->Touched(clip.boundingRect());
  return true;
}

}  // namespace qt

// A painter over the canvas target with its clip and origins applied.
class CanvasPainter {
 public:
  explicit CanvasPainter(TCanvas& c) : FCanvas(c) {
    TCanvasTarget* t = c.Target();
    if (!t || !t->Image()) return;
    FClip = qt::ImageClip(c);
    if (FClip.isEmpty()) return;
    FPainter.begin(t->Image());
    FPainter.setRenderHint(QPainter::Antialiasing, false);
    FPainter.setRenderHint(QPainter::TextAntialiasing, true);
    FPainter.setClipRegion(FClip);
    FOffset = qt::Offset(c);
    FPainter.translate(FOffset);
  }
  ~CanvasPainter() {
    if (FPainter.isActive()) {
      FPainter.end();
      FCanvas.Target()->Touched(FClip.boundingRect());
    }
  }
  bool Active() const { return FPainter.isActive(); }
  QPainter& P() { return FPainter; }
  QPoint Offset() const { return FOffset; }

  // The canvas brush as a Qt brush (pattern bitmaps coloured, origin set).
  QBrush Brush(const TBrush& b) {
    QColor col = qt::ToQColor(b.Color());
    if (b.Bitmap() && !b.Bitmap()->Empty()) {
      QImage tex = b.Bitmap()->impl().image.convertToFormat(QImage::Format_RGB32);
      if (b.Bitmap()->Monochrome()) {
        QRgb fg = qt::ToQColor(FCanvas.TextColor()).rgb();
        QRgb bg = qt::ToQColor(FCanvas.BkColor()).rgb();
        for (int y = 0; y < tex.height(); ++y) {
          QRgb* row = reinterpret_cast<QRgb*>(tex.scanLine(y));
          for (int x = 0; x < tex.width(); ++x) row[x] = qGray(row[x]) >= 128 ? bg : fg;
        }
      }
      QBrush br(tex);
      // The pattern's (0, 0) pixel sits on the brush origin (device coordinates).
      QPoint dev = QPoint(FCanvas.BrushOrg().X, FCanvas.BrushOrg().Y) + FCanvas.Target()->Origin();
      QTransform tr;
      tr.translate(dev.x() - FOffset.x(), dev.y() - FOffset.y());
      br.setTransform(tr);
      return br;
    }
    switch (b.Style()) {
      case TBrushStyle::bsClear: return QBrush(Qt::NoBrush);
      case TBrushStyle::bsSolid: return QBrush(col);
      case TBrushStyle::bsHorizontal: return QBrush(col, Qt::HorPattern);
      case TBrushStyle::bsVertical: return QBrush(col, Qt::VerPattern);
      case TBrushStyle::bsFDiagonal: return QBrush(col, Qt::FDiagPattern);
      case TBrushStyle::bsBDiagonal: return QBrush(col, Qt::BDiagPattern);
      case TBrushStyle::bsCross: return QBrush(col, Qt::CrossPattern);
      case TBrushStyle::bsDiagCross: return QBrush(col, Qt::DiagCrossPattern);
    }
    return QBrush(col);
  }

  void ApplyHatchBackground() {
    FPainter.setBackgroundMode(FCanvas.BkMode() == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    FPainter.setBackground(qt::ToQColor(FCanvas.BkColor()));
  }

  void ApplyPenMode(TPenMode m) {
    switch (m) {
      case TPenMode::pmXor: FPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
      case TPenMode::pmNot: FPainter.setCompositionMode(QPainter::RasterOp_NotDestination); break;
      case TPenMode::pmNotXor: FPainter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); break;
      case TPenMode::pmNotCopy: FPainter.setCompositionMode(QPainter::RasterOp_NotSource); break;
      default: FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
  }

  QColor PenColor(const TPen& pen) {
    if (pen.Mode() == TPenMode::pmBlack) return Qt::black;
    if (pen.Mode() == TPenMode::pmWhite) return Qt::white;
    return qt::ToQColor(pen.Color());
  }

 private:
  TCanvas& FCanvas;
  QPainter FPainter;
  QRegion FClip;
  QPoint FOffset;
};

}  // namespace platform::gui
