// Finds the QR codes in a JUCE image with ZXing and returns their texts. The picture is brought to
// 32-bit ARGB and read in place through a ZXing view, and each valid result adds one entry; an
// invalid picture gives an empty list.
#define ZX_USE_UTF8 1

#include "platform/CameraSource.h"

#include <ZXing/ReadBarcode.h>

namespace vorlet
{

std::vector<juce::String> detectQRCodes (const juce::Image& picture)
{
    std::vector<juce::String> texts;
    if (! picture.isValid())
        return texts;

    // JUCE keeps ARGB pixels as B, G, R, A bytes in memory: a BGRX view with the row stride.
    const auto argb = picture.getFormat() == juce::Image::ARGB ? picture : picture.convertedToFormat (juce::Image::ARGB);
    // The ZXing view points straight into these pixels, so argb and bitmap have to outlive the
    // ReadBarcodes call.
    const juce::Image::BitmapData bitmap (argb, juce::Image::BitmapData::readOnly);

    const ZXing::ImageView view (bitmap.data, bitmap.width, bitmap.height, ZXing::ImageFormat::BGRX,
                                 bitmap.lineStride, bitmap.pixelStride);
    const auto results = ZXing::ReadBarcodes (view, ZXing::DecodeHints().setFormats (ZXing::BarcodeFormat::QRCode)
                                                                        .setTryRotate (true));

    for (auto& result : results)
    {
        if (! result.isValid())
            continue;

        // A binary code adds an empty string, so the caller can still tell that a code was found.
        if (result.contentType() == ZXing::ContentType::Binary)
            texts.emplace_back();
        else
            texts.push_back (juce::String::fromUTF8 (result.text().c_str()));
    }

    return texts;
}

} // namespace vorlet
