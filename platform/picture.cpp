#include "platform/picture.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/error.h"

#define STBI_ONLY_JPEG
#include "platform/stb_image_static.h"

namespace picture {

namespace {

using ui::PictureElement;
using ui::WindowLayout;

// Reads a little-endian integer of `bytes` bytes at `at`; 0 past the end.
uint32_t readLE(ui::EmbeddedImage file, std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        std::size_t index = at + static_cast<std::size_t>(i);
        value = (value << 8) | (index < file.size ? file.data[index] : 0u);
    }
    return value;
}

// The largest width or height a picture may have: beyond it a file is taken for corrupt, and
// the nearest-neighbour arithmetic of a frame stays well inside an int.
constexpr int largestSide = 1 << 15;

// Rejects a picture, saying why.
[[noreturn]] void fail(const std::string& reason) { throw rt::Error("a picture could not be decoded: " + reason); }

// The pixel 0xFFRRGGBB of three bytes in the order blue, green, red.
uint32_t bgrPixel(const unsigned char* bgr) {
    return 0xFF000000u | (uint32_t{bgr[2]} << 16) | (uint32_t{bgr[1]} << 8) | bgr[0];
}

// An embedded BMP read in place; fails unless it is an uncompressed 8-bit or 24-bit BMP whose
// palette and rows lie inside the file.
View viewBmp(ui::EmbeddedImage file) {
    constexpr std::size_t fileHeader = 14, smallestInfo = 40;
    if (file.size < fileHeader + smallestInfo) fail("the BMP's header is cut short");
    const std::size_t offset = readLE(file, 10, 4), infoSize = readLE(file, 14, 4);
    const auto width = static_cast<int32_t>(readLE(file, 18, 4)), height = static_cast<int32_t>(readLE(file, 22, 4));
    const uint32_t planes = readLE(file, 26, 2), bits = readLE(file, 28, 2), compression = readLE(file, 30, 4);
    const uint32_t coloursUsed = readLE(file, 46, 4);
    if (infoSize < smallestInfo || infoSize > file.size - fileHeader) fail("the BMP's header is cut short");
    if (planes != 1 || (bits != 8 && bits != 24) || compression != 0)
        fail("the BMP is not an uncompressed 8-bit or 24-bit one");
    if (width <= 0 || width > largestSide || height == 0 || height < -largestSide || height > largestSide)
        fail("the BMP's size is out of bounds");

    const std::size_t paletteAt = fileHeader + infoSize;
    const std::size_t colours = bits == 24 ? 0 : coloursUsed == 0 ? 256 : coloursUsed;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (bits / 8);
    const std::size_t stride = (rowBytes + 3) / 4 * 4;  // rows are padded to 4 bytes
    const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
    if (colours > 256 || offset < paletteAt + 4 * colours) fail("the BMP's palette is out of bounds");
    // NOTE: 64 bits, so that a bad offset can't wrap around on a 32-bit system; the last row
    // needs no padding after it.
    if (uint64_t{offset} + uint64_t{stride} * (rows - 1) + rowBytes > file.size) fail("the BMP's rows are cut short");

    View view;
    view.width = width;
    view.height = static_cast<int>(rows);
    view.format = bits == 24 ? View::Format::Bgr24 : View::Format::Indexed8;
    const bool bottomUp = height > 0;
    view.top = file.data + offset + (bottomUp ? stride * (rows - 1) : 0);
    view.stride = bottomUp ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride);
    view.palette.fill(0xFF000000u);
    for (std::size_t i = 0; i < colours; ++i) view.palette[i] = bgrPixel(file.data + paletteAt + 4 * i);
    return view;
}

// A JPEG decoded once: rows of blue, green, red bytes, top to bottom.
struct Decoded {
    const unsigned char* file;
    int width, height;
    std::unique_ptr<unsigned char, void (*)(void*)> rows;
};
std::vector<Decoded> decoded;  // every JPEG decoded so far, kept to the end of the process

// The JPEG's pixels, decoded on first use.
View viewJpeg(ui::EmbeddedImage file) {
    auto found = std::find_if(decoded.begin(), decoded.end(), [&](const Decoded& d) { return d.file == file.data; });
    if (found == decoded.end()) {
        if (file.size > INT_MAX) fail("the file is too large");
        int width = 0, height = 0, channels = 0;
        unsigned char* rgb =
            stbi_load_from_memory(file.data, static_cast<int>(file.size), &width, &height, &channels, 3);
        if (rgb == nullptr) fail(stbi_failure_reason());
        Decoded made{file.data, width, height, {rgb, stbi_image_free}};
        if (width > largestSide || height > largestSide) fail("the JPEG's size is out of bounds");
        // The rows take the byte order of a BMP's, so that one reader draws both.
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
        for (std::size_t at = 0; at < bytes; at += 3) std::swap(rgb[at], rgb[at + 2]);
        found = decoded.insert(decoded.end(), std::move(made));
    }
    View view;
    view.width = found->width;
    view.height = found->height;
    view.top = found->rows.get();
    view.stride = static_cast<std::ptrdiff_t>(found->width) * 3;
    return view;
}

// Writes `count` pixels of the view's row `y` from column `x` on, as 0xFFRRGGBB, to `out`.
void pixelsOf(const View& view, int y, int x, int count, uint32_t* out) {
    const unsigned char* in = view.row(y);
    if (view.format == View::Format::Indexed8) {
        for (in += x; count > 0; --count) *out++ = view.palette[*in++];
        return;
    }
    in += 3 * x;
    if constexpr (std::endian::native == std::endian::little) {
        // Four pixels from three words: blue, green, red of each lie in the words' low bytes first.
        for (; count >= 4; count -= 4, in += 12, out += 4) {
            uint32_t word[3];
            std::memcpy(word, in, sizeof word);
            out[0] = 0xFF000000u | (word[0] & 0xFFFFFFu);
            out[1] = 0xFF000000u | (word[0] >> 24) | ((word[1] & 0xFFFFu) << 8);
            out[2] = 0xFF000000u | (word[1] >> 16) | ((word[2] & 0xFFu) << 16);
            out[3] = 0xFF000000u | (word[2] >> 8);
        }
    }
    for (; count > 0; --count, in += 3) *out++ = bgrPixel(in);
}

// Gives the background to the pixels of `part` that no place in `places` covers. The rows between
// two places' top or bottom edges have the same gaps: they are found once for each such stripe.
void fillUncovered(const std::vector<PixelRect>& places, const PixelRect& part, uint32_t background, uint32_t* out,
                   std::ptrdiff_t stride) {
    const int partRight = part.x + part.width, partBottom = part.y + part.height;
    std::vector<std::pair<int, int>> covered;  // the columns [from, to) pictures cover in the stripe's rows
    for (int y = part.y; y < partBottom;) {
        int stripeEnd = partBottom;
        covered.clear();
        for (const PixelRect& place : places) {
            if (place.width <= 0 || place.height <= 0) continue;
            const int placeBottom = place.y + place.height;
            if (place.y > y) stripeEnd = std::min(stripeEnd, place.y);
            if (place.y > y || placeBottom <= y) continue;
            stripeEnd = std::min(stripeEnd, placeBottom);
            const int from = std::max(place.x, part.x), to = std::min(place.x + place.width, partRight);
            if (from < to) covered.emplace_back(from, to);
        }
        std::sort(covered.begin(), covered.end());
        for (; y < stripeEnd; ++y) {
            uint32_t* const row = out + static_cast<std::ptrdiff_t>(y - part.y) * stride;
            int x = part.x;
            for (const auto& [from, to] : covered) {
                if (from > x) std::fill(row + (x - part.x), row + (from - part.x), background);
                x = std::max(x, to);
            }
            if (x < partRight) std::fill(row + (x - part.x), row + part.width, background);
        }
    }
}

// For `count` frame columns from `offset` on in a place `placed` pixels wide, where in a row of a
// picture `width` pixels wide each one's pixel starts: column offset * width / placed and on,
// stepped without a division for each column, times the picture's bytes per pixel.
void stepColumns(int offset, int count, int width, int placed, int bytes, std::vector<uint32_t>& columns) {
    columns.resize(static_cast<std::size_t>(count));
    const long long start = static_cast<long long>(offset) * width;
    long long rest = start % placed;
    auto at = static_cast<uint32_t>(start / placed * bytes);
    for (uint32_t& column : columns) {
        column = at;
        for (rest += width; rest >= placed; rest -= placed) at += static_cast<uint32_t>(bytes);
    }
}

// The pixels that start at `offsets` in a 24-bit row `rowBytes` long, as 0xFFRRGGBB, to `out`.
void bgrAt(const unsigned char* row, std::size_t rowBytes, const std::vector<uint32_t>& offsets, uint32_t* out) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // A pixel's three bytes and the next one's first in one word; the last pixels, whose word
        // would pass the row's end, byte by byte.
        std::size_t whole = offsets.size();
        while (whole > 0 && offsets[whole - 1] + 4 > rowBytes) --whole;
        for (; i < whole; ++i) {
            uint32_t word;
            std::memcpy(&word, row + offsets[i], sizeof word);
            out[i] = 0xFF000000u | (word & 0xFFFFFFu);
        }
    }
    for (; i < offsets.size(); ++i) out[i] = bgrPixel(row + offsets[i]);
}

// Asks the cache for the view's row `y` ahead of its use.
// NOTE: a frame's first compose reads the art from the executable's pages, bottom-up rows that
// the processor's own prefetching follows poorly: asked for one row ahead, the reads of a row
// overlap the drawing of the one before (the first frame at 1x composes in 0.24 ms instead of 0.43).
void prefetchRow(const View& view, int y) {
    const unsigned char* const row = view.row(y);
    const std::size_t bytes = static_cast<std::size_t>(view.width) * (view.format == View::Format::Indexed8 ? 1u : 3u);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(row + at);
}

// The picture's row that the frame row after `y` takes, or the one after `drawn` where that row
// takes `drawn` again (a picture scaled up): the next row a place at `to` reads.
int nextRow(int y, const PixelRect& to, const View& picture, int drawn) {
    const int next = (y + 1 - to.y) * picture.height / to.height;
    return next != drawn ? next : drawn + 1;
}

// For a picture, each row's columns [from, to) between its first and its last pixel not of a
// colour; kept for the process, found again by the picture's pixels and the colour.
struct RowExtents {
    const unsigned char* top;
    uint32_t colour;
    std::vector<Extent> rows;
};
std::vector<RowExtents> rowExtents;  // every picture and colour asked for so far

// The extents of the picture's rows that differ from `colour` (0xFFRRGGBB), found the first time.
const std::vector<Extent>& rowExtentsOf(const View& picture, uint32_t colour) {
    for (const RowExtents& known : rowExtents)
        if (known.top == picture.top && known.colour == colour) return known.rows;
    RowExtents made{picture.top, colour, {}};
    made.rows.reserve(static_cast<std::size_t>(picture.height));
    // The colour as a row holds it: three bytes (blue, green, red), or the palette's index of it.
    const bool indexed = picture.format == View::Format::Indexed8;
    std::array<bool, 256> indexIs{};  // whether each palette index is of the colour
    unsigned char pixel[3] = {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                              static_cast<unsigned char>(colour >> 16)};
    int indices = 0;
    for (std::size_t i = 0; indexed && i < indexIs.size(); ++i)
        if ((indexIs[i] = picture.palette[i] == colour)) pixel[0] = static_cast<unsigned char>(i), ++indices;
    // NOTE: eight pixels at a time where the colour has one form in the rows: a picture's rows
    // are often of the colour for long.
    const bool byEight = !indexed || indices == 1;
    const std::size_t bytes = indexed ? 1 : 3;
    unsigned char eight[24];
    for (std::size_t i = 0; i < sizeof eight; ++i) eight[i] = pixel[i % bytes];
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char* const row = picture.row(y);
        const auto is = [&](int x) {
            const unsigned char* const at = row + 3 * x;
            return indexed ? indexIs[row[x]] : at[0] == pixel[0] && at[1] == pixel[1] && at[2] == pixel[2];
        };
        const auto eightAre = [&](int x) {
            const unsigned char* const at = row + bytes * static_cast<std::size_t>(x);
            return indexed ? std::memcmp(at, eight, 8) == 0 : std::memcmp(at, eight, 24) == 0;
        };
        int from = 0, to = picture.width;
        while (byEight && to - from >= 8 && eightAre(from)) from += 8;
        while (from < to && is(from)) ++from;
        while (byEight && to - from >= 8 && eightAre(to - 8)) to -= 8;
        while (to > from && is(to - 1)) --to;
        made.rows.push_back({from, to});
    }
    return rowExtents.insert(rowExtents.end(), std::move(made))->rows;
}

// The first of `count` columns placed from `offset` on whose picture column (column * width /
// placed, as stepColumns steps them) is at least `column`.
int firstPlacedAt(int column, int width, int placed) {
    return static_cast<int>((static_cast<long long>(column) * placed + width - 1) / width);
}

}  // namespace

uint32_t pixelOf(ui::Colour colour) {
    return 0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

View viewPicture(ui::EmbeddedImage picture) {
    if (picture.size >= 2 && picture.data[0] == 'B' && picture.data[1] == 'M') return viewBmp(picture);
    return viewJpeg(picture);
}

uint32_t pixelAt(const View& view, int x, int y) {
    const unsigned char* row = view.row(y);
    return view.format == View::Format::Indexed8 ? view.palette[row[x]] : bgrPixel(row + 3 * x);
}

Image decodePicture(ui::EmbeddedImage picture) {
    const View view = viewPicture(picture);
    Image image{view.width, view.height, {}};
    image.pixels.reserve(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) image.pixels.push_back(pixelAt(view, x, y));
    return image;
}

Image decodeIcon(ui::EmbeddedImage icon) {
    // ICONDIR (6 bytes), then ICONDIRENTRY (16 bytes) whose last field is the image's offset.
    if (readLE(icon, 2, 2) != 1 || readLE(icon, 4, 2) < 1) throw rt::Error("the icon is not an .ico file");
    const std::size_t at = readLE(icon, 18, 4);
    const int width = static_cast<int>(readLE(icon, at + 4, 4));
    const int height = static_cast<int>(readLE(icon, at + 8, 4)) / 2;  // colour rows, then mask rows
    const uint32_t bits = readLE(icon, at + 14, 2);
    const std::size_t colourStride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    const std::size_t colours = at + readLE(icon, at, 4);
    const std::size_t mask = colours + colourStride * static_cast<std::size_t>(height);
    if (bits != 24 || width <= 0 || height <= 0 || mask + maskStride * static_cast<std::size_t>(height) > icon.size)
        throw rt::Error("the icon is not a 24-bit .ico image");

    Image image{width, height, std::vector<uint32_t>(static_cast<std::size_t>(width * height))};
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(height - 1 - y);  // stored bottom-up
        for (int x = 0; x < width; ++x) {
            const std::size_t ux = static_cast<std::size_t>(x);
            const uint32_t bgr = readLE(icon, colours + row * colourStride + ux * 3, 3);
            const bool transparent = (icon.data[mask + row * maskStride + ux / 8] >> (7 - ux % 8)) & 1;
            image.pixels[static_cast<std::size_t>(y * width + x)] = (transparent ? 0u : 0xFF000000u) | bgr;
        }
    }
    return image;
}

double roundHalfAway(double value) {
    constexpr double whole = 4503599627370496.0;  // 2^52: from here on every double is whole
    if (!(value > -whole && value < whole)) return value;
    const auto truncated = static_cast<double>(static_cast<long long>(value));
    const double rest = value - truncated;  // exact
    return rest >= 0.5 ? truncated + 1.0 : rest <= -0.5 ? truncated - 1.0 : truncated;
}

int toPixels(ui::Twips twips, float scale) {
    return static_cast<int>(roundHalfAway(twips * scale / static_cast<float>(ui::twipsPerPixel)));
}

PixelRect clientRect(const WindowLayout& layout, float scale) {
    return {0, 0, toPixels(static_cast<float>(layout.clientWidth), scale),
            toPixels(static_cast<float>(layout.clientHeight), scale)};
}

PixelRect pictureRect(const PictureElement& element, const View& picture, float scale) {
    PixelRect rect{toPixels(element.left, scale), toPixels(element.top, scale), toPixels(element.width, scale),
                   toPixels(element.height, scale)};
    if (!element.stretch) {
        rect.width = toPixels(static_cast<float>(picture.width * ui::twipsPerPixel), scale);
        rect.height = toPixels(static_cast<float>(picture.height * ui::twipsPerPixel), scale);
    }
    return rect;
}

FormPictures loadPictures(const WindowLayout& layout) {
    FormPictures form;
    for (const PictureElement& element : layout.elements) {
        form.pictures.push_back(viewPicture(element.picture));
        form.visible.push_back(element.visible);
    }
    return form;
}

void composeInto(const Frame& frame, const PixelRect& part, uint32_t* out, std::ptrdiff_t stride) {
    if (part.width <= 0 || part.height <= 0) return;
    const auto rowOf = [&](int y) { return out + static_cast<std::ptrdiff_t>(y - part.y) * stride; };
    const int partRight = part.x + part.width, partBottom = part.y + part.height;
    const std::size_t count = frame.layout.elements.size();
    std::vector<PixelRect> places(count, PixelRect{0, 0, 0, 0});  // each visible picture's; empty when hidden
    for (std::size_t i = 0; i < count; ++i)
        if (frame.pictures.visible[i])
            places[i] = pictureRect(frame.layout.elements[i], frame.pictures.pictures[i], frame.scale);
    fillUncovered(places, part, pixelOf(frame.layout.backColour), out, stride);

    std::vector<uint32_t> columns;  // scaled: for each frame column the element covers, where its pixel starts in a row
    for (std::size_t i = 0; i < count; ++i) {
        const PixelRect& to = places[i];
        const View& picture = frame.pictures.pictures[i];
        const int left = std::max(part.x, to.x), right = std::min(partRight, to.x + to.width);
        const int top = std::max(part.y, to.y), bottom = std::min(partBottom, to.y + to.height);
        if (left >= right || top >= bottom) continue;
        const int width = right - left;
        // At its own width a picture's row goes straight into the frame; scaled, each frame column
        // takes the pixel its column says.
        const bool natural = to.width == picture.width;
        const bool indexed = picture.format == View::Format::Indexed8;
        if (!natural) stepColumns(left - to.x, width, picture.width, to.width, indexed ? 1 : 3, columns);
        int drawn = -1;  // the picture's row drawn on the frame row above
        for (int y = top; y < bottom; ++y) {
            uint32_t* const pixel = rowOf(y) + (left - part.x);
            const int sy = (y - to.y) * picture.height / to.height;
            if (sy == drawn) {  // scaled up: the row above once more
                std::copy(pixel - stride, pixel - stride + width, pixel);
                continue;
            }
            drawn = sy;
            prefetchRow(picture, std::min(nextRow(y, to, picture, sy), picture.height - 1));
            if (natural) {
                pixelsOf(picture, sy, left - to.x, width, pixel);
            } else if (indexed) {
                const unsigned char* const row = picture.row(sy);
                uint32_t* at = pixel;
                for (const uint32_t column : columns) *at++ = picture.palette[row[column]];
            } else {
                bgrAt(picture.row(sy), static_cast<std::size_t>(picture.width) * 3, columns, pixel);
            }
        }
    }
}

void differingExtents(const Frame& frame, const PixelRect& part, std::vector<Extent>& rows) {
    const uint32_t background = pixelOf(frame.layout.backColour);
    const int partRight = part.x + part.width;
    rows.assign(static_cast<std::size_t>(std::max(0, part.height)), Extent{partRight, part.x});
    for (std::size_t i = 0; i < frame.layout.elements.size(); ++i) {
        if (!frame.pictures.visible[i]) continue;
        const View& picture = frame.pictures.pictures[i];
        const PixelRect to = pictureRect(frame.layout.elements[i], picture, frame.scale);
        const int top = std::max(part.y, to.y), bottom = std::min(part.y + part.height, to.y + to.height);
        const int left = std::max(part.x, to.x), right = std::min(partRight, to.x + to.width);
        if (top >= bottom || left >= right) continue;
        const std::vector<Extent>& own = rowExtentsOf(picture, background);
        for (int y = top; y < bottom; ++y) {
            const Extent& source = own[static_cast<std::size_t>((y - to.y) * picture.height / to.height)];
            if (source.from >= source.to) continue;
            // The frame columns whose picture column lies in the row's extent.
            const int from = std::max(left, to.x + firstPlacedAt(source.from, picture.width, to.width));
            const int till = std::min(right, to.x + firstPlacedAt(source.to, picture.width, to.width));
            if (from >= till) continue;
            Extent& row = rows[static_cast<std::size_t>(y - part.y)];
            row.from = std::min(row.from, from), row.to = std::max(row.to, till);
        }
    }
    for (Extent& row : rows)
        if (row.from >= row.to) row = {part.x, part.x};
}

void composeFrame(const WindowLayout& layout, const FormPictures& form, float scale, Image& frame) {
    const PixelRect client = clientRect(layout, scale);
    frame.width = client.width;
    frame.height = client.height;
    frame.pixels.resize(static_cast<std::size_t>(client.width) * static_cast<std::size_t>(client.height));
    composeInto({layout, form, scale}, client, frame.pixels.data(), client.width);
}

int elementAt(const WindowLayout& layout, const FormPictures& form, int x, int y, float scale) {
    for (std::size_t i = layout.elements.size(); i-- > 0;) {
        if (!form.visible[i]) continue;
        const PixelRect r = pictureRect(layout.elements[i], form.pictures[i], scale);
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace picture
