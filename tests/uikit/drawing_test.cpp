// The kit's drawing helpers: frames, button captions and PNG gamma removal.
#include "uikit/drawing.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/graphics.h"

namespace {

using namespace platform::gui;

// The CRC-32 that PNG stores behind each chunk, worked out bit by bit without a table: start from
// all ones, take the low bit first, invert at the end.
uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // The bracket 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is mixed in only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The image as a PNG with a gamma chunk (gamma x 100000) right after the header.
std::vector<uint8_t> Png(const QImage& image, uint32_t gamma) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  EXPECT_TRUE(writer.write(image));
  std::vector<uint8_t> png(bytes.begin(), bytes.end());
  // The length field counts the data alone, so it is 4 although the whole chunk takes 16 bytes.
  std::vector<uint8_t> chunk = {0, 0, 0, 4, 'g', 'A', 'M', 'A'};
  // PNG numbers are stored high byte first: 45455 is 0xB18F and goes in as 00 00 B1 8F.
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<uint8_t>(gamma >> s));
  // The checksum covers the type and the data but not the length, hence the start at 4 and the 8
  // bytes.
  uint32_t crc = Crc(chunk.data() + 4, 8);
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<uint8_t>(crc >> s));
  // The signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, CRC 4). The
  // gamma chunk has to stand before the palette and the pixel data, so offset 33 suits the indexed
  // picture too.
  png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
  return png;
}

// A plain search for the type's letters through all the bytes; the chunk structure is not
// followed.
bool HasChunk(const std::vector<uint8_t>& png, const std::string& type) {
  return std::search(png.begin(), png.end(), type.begin(), type.end()) != png.end();
}

QImage Load(const std::vector<uint8_t>& png) {
  return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "png");
}

TEST(RemovePngGamma, DropsTheGammaChunkOfColourPicturesAndKeepsThePixels) {
  QImage rgb(4, 3, QImage::Format_RGB32);
  rgb.fill(QColor(10, 120, 200));
  QImage argb(4, 3, QImage::Format_ARGB32);
  argb.fill(QColor(10, 120, 200, 128));
  QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
  for (const QImage& image : {rgb, argb, indexed}) {
    std::vector<uint8_t> png = Png(image, 45455);
    ASSERT_TRUE(HasChunk(png, "gAMA")) << image.format();
    size_t before = png.size();
    EXPECT_TRUE(uikit::RemovePngGamma(png)) << image.format();
    EXPECT_FALSE(HasChunk(png, "gAMA"));
    EXPECT_EQ(png.size(), before - 16) << "exactly the chunk: length, type, 4 data bytes, CRC";
    QImage back = Load(png);
    ASSERT_FALSE(back.isNull()) << "still a valid PNG";
    // QColor::rgb() leaves the alpha out, so for the half-transparent picture this compares only
    // red, green and blue.
    EXPECT_EQ(back.pixelColor(1, 1).rgb(), image.pixelColor(1, 1).rgb());
    EXPECT_FALSE(uikit::RemovePngGamma(png)) << "nothing left to remove";
  }
}

TEST(RemovePngGamma, LeavesOtherBytesAlone) {
  QImage grey(4, 3, QImage::Format_Grayscale8);
  grey.fill(Qt::gray);
  std::vector<uint8_t> png = Png(grey, 45455);
  ASSERT_TRUE(HasChunk(png, "gAMA"));
  std::vector<uint8_t> copy = png;
  EXPECT_FALSE(uikit::RemovePngGamma(png)) << "colour type 0 is not touched";
  EXPECT_EQ(png, copy);
  QImage rgb(4, 3, QImage::Format_RGB32);
  rgb.fill(Qt::red);
  std::vector<uint8_t> whole = Png(rgb, 45455);
  // The third case keeps 40 bytes: 33 up to the end of the header, then the gamma chunk's length
  // and the first three letters of its type.
  std::vector<uint8_t> cases[] = {
      {},
      {'G', 'I', 'F', '8', '9', 'a'},
      std::vector<uint8_t>(whole.begin(), whole.begin() + 40),  // cut inside the gamma chunk
  };
  for (std::vector<uint8_t>& bytes : cases) {
    std::vector<uint8_t> kept = bytes;
    EXPECT_FALSE(uikit::RemovePngGamma(bytes));
    EXPECT_EQ(bytes, kept);
  }
}

TEST(DrawFrameSides, OuterFrameInTheColourAndOptionalInnerLine) {
  TBitmap bm(20, 12);
  bm.Canvas().Brush().SetColor(clWhite);
  bm.Canvas().FillRect(TRect(0, 0, 20, 12));
  TRect inner;
  uikit::DrawFrameSides(bm.Canvas(), TRect(0, 0, 20, 12), true, inner, 1, clRed, true, false);
  // Right and bottom are exclusive: a one-pixel frame in a 20 x 12 rectangle leaves 1 to 19 across
  // and 1 to 11 down. The last frame pixel is therefore (19, 11).
  EXPECT_EQ(inner, TRect(1, 1, 19, 11));
  EXPECT_EQ(bm.Canvas().Pixel(0, 0), clRed);
  EXPECT_EQ(bm.Canvas().Pixel(19, 11), clRed);
  EXPECT_EQ(bm.Canvas().Pixel(1, 1), clWhite);
  // Not visible: nothing drawn, the inner rectangle is the whole one.
  TBitmap blank(20, 12);
  blank.Canvas().Brush().SetColor(clWhite);
  blank.Canvas().FillRect(TRect(0, 0, 20, 12));
  // The variable inner still holds the smaller rectangle from the first call, so the check below
  // also proves that it is written when nothing is drawn.
  uikit::DrawFrameSides(blank.Canvas(), TRect(0, 0, 20, 12), true, inner, 1, clRed, false, false);
  EXPECT_EQ(inner, TRect(0, 0, 20, 12));
  EXPECT_EQ(blank.Canvas().Pixel(0, 0), clWhite);
  // With the inner line, one more pixel goes.
  uikit::DrawFrameSides(bm.Canvas(), TRect(0, 0, 20, 12), true, inner, 1, clRed, true, true);
  EXPECT_EQ(inner, TRect(2, 2, 18, 10));
}

TEST(DrawButtonText, DisabledCaptionsAreEmbossed) {
  auto render = [](bool enabled) {
    auto bm = std::make_unique<TBitmap>(60, 20);
    bm->Canvas().Brush().SetColor(clBtnFace);
    bm->Canvas().FillRect(TRect(0, 0, 60, 20));
    bm->Canvas().Font().SetColor(clBlack);
    uikit::DrawButtonText(bm->Canvas(), std::u16string(u"Go"), TRect(0, 0, 60, 20), uikit::ButtonTextCentered,
                          DT_VCENTER | DT_SINGLELINE, enabled);
    return bm;
  };
  // Pixels lighter than the face in every channel: the highlight copy.
  auto lighter = [](TBitmap& bm) {
    // clBtnFace names a system colour, so it has to be resolved to RGB before its channels can be
    // compared.
    TColor face = ColorToRGB(clBtnFace);
    int n = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 60; ++x) {
        TColor c = bm.Canvas().Pixel(x, y);
        bool all = true;
        // Each channel has to be strictly lighter, so neither the bare face nor black text blended
        // into it counts.
        for (int s = 0; s < 24; s += 8) all = all && ((c >> s) & 0xFF) > ((face >> s) & 0xFF);
        n += all ? 1 : 0;
      }
    return n;
  };
  auto on = render(true), off = render(false);
  EXPECT_EQ(lighter(*on), 0);
  EXPECT_GT(lighter(*off), 3) << "the highlight copy";
  EXPECT_EQ(on->Canvas().Font().Color(), clBlack) << "the font colour is kept";
  EXPECT_EQ(off->Canvas().Font().Color(), clBlack);
}

}  // namespace
