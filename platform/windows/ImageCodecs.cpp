// The framework's PNG and JPEG codecs call libpng and libjpeg, which Debian does not build for
// Windows. Nothing in the program reads an image; it writes one PNG, the session's picture,
// and zlib (which is had) is all a PNG needs: rows of RGB bytes, deflated, in checked chunks.
#include <juce_graphics/juce_graphics.h>

#include <zlib.h>

namespace juce
{
namespace
{
void putBigEndian (std::vector<unsigned char>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((unsigned char) (v >> shift));
}

bool writeChunk (OutputStream& out, const char* type, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> chunk;
    putBigEndian (chunk, (uint32_t) data.size());
    chunk.insert (chunk.end(), type, type + 4);
    chunk.insert (chunk.end(), data.begin(), data.end());
    const auto crc = crc32 (0, chunk.data() + 4, (uInt) (chunk.size() - 4));
    putBigEndian (chunk, (uint32_t) crc);
    return out.write (chunk.data(), chunk.size());
}
} // namespace

PNGImageFormat::PNGImageFormat() = default;
PNGImageFormat::~PNGImageFormat() = default;

String PNGImageFormat::getFormatName() { return "PNG"; }
bool PNGImageFormat::usesFileExtension (const File& f) { return f.hasFileExtension ("png"); }
bool PNGImageFormat::canUnderstand (InputStream&) { return false; }
Image PNGImageFormat::decodeImage (InputStream&) { return {}; }

bool PNGImageFormat::writeImageToStream (const Image& image, OutputStream& out)
{
    const int width = image.getWidth(), height = image.getHeight();
    const bool alpha = image.hasAlphaChannel();
    const int bytesPerPixel = alpha ? 4 : 3;

    // Filter type 0 (none) before each row.
    std::vector<unsigned char> raw;
    raw.reserve ((size_t) height * (size_t) (1 + width * bytesPerPixel));
    const Image::BitmapData pixels (image, Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        raw.push_back (0);
        for (int x = 0; x < width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            raw.push_back (c.getRed());
            raw.push_back (c.getGreen());
            raw.push_back (c.getBlue());
            if (alpha)
                raw.push_back (c.getAlpha());
        }
    }
    auto deflatedSize = compressBound ((uLong) raw.size());
    std::vector<unsigned char> deflated (deflatedSize);
    if (compress2 (deflated.data(), &deflatedSize, raw.data(), (uLong) raw.size(), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    deflated.resize (deflatedSize);

    std::vector<unsigned char> header;
    putBigEndian (header, (uint32_t) width);
    putBigEndian (header, (uint32_t) height);
    header.insert (header.end(), { 8, (unsigned char) (alpha ? 6 : 2), 0, 0, 0 });

    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return out.write (signature, sizeof (signature)) && writeChunk (out, "IHDR", header)
           && writeChunk (out, "IDAT", deflated) && writeChunk (out, "IEND", {});
}

JPEGImageFormat::JPEGImageFormat() : quality (-1.0f) {}
JPEGImageFormat::~JPEGImageFormat() = default;

void JPEGImageFormat::setQuality (float newQuality) { quality = newQuality; }
String JPEGImageFormat::getFormatName() { return "JPEG"; }
bool JPEGImageFormat::usesFileExtension (const File& f) { return f.hasFileExtension ("jpeg;jpg"); }
bool JPEGImageFormat::canUnderstand (InputStream&) { return false; }
Image JPEGImageFormat::decodeImage (InputStream&) { return {}; }
bool JPEGImageFormat::writeImageToStream (const Image&, OutputStream&) { return false; }
} // namespace juce
