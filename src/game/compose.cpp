/*
 * Builds picture lists from GRP and character names and draws them onto a surface. GrpLayers and
 * CharacterLayers only turn a name into ordered (file name, x) pairs and touch no files.
 * ComposePictures then loads and blends each pair in list order, so later entries land over
 * earlier ones.
 */
#include "game/compose.h"

#include "core/format.h"
#include "core/report.h"
#include "dxdraw/blend.h"
#include "dxdraw/picture/picture.h"

namespace TextScript {

namespace {

// A GRP name's first three characters are its prefix, and LayerName writes its digit at this
// offset.
constexpr std::size_t kPrefix = 3;

// The layer with one digit in its place among zeros: "ABC" + "0010" for
// digit '1' at position 2 of 4.
std::u16string LayerName(std::u16string_view prefix, std::size_t digits, std::size_t position, char16_t digit)
{
    // Example: prefix "ABC", 4 digits, position 2 and digit '2' give "ABC0000" and then "ABC0020".
    std::u16string name(prefix);
    name.append(digits, u'0');
    name[kPrefix + position] = digit;
    return name;
}

} // namespace

std::vector<PlacedPicture> GrpLayers(std::u16string_view name)
{
    // A name of any other length gives an empty list, so ComposePictures draws nothing for it.
    if (name.size() != 7 && name.size() != 9)
        return {};
    const std::u16string_view prefix = name.substr(0, kPrefix);
    const std::size_t digits = name.size() - kPrefix;
    std::vector<PlacedPicture> layers;
    // The all-zero base goes first so that the layers are blended over it.
    layers.push_back({std::u16string(prefix) + std::u16string(digits, u'0'), 0});
    for (std::size_t position = 0; position < digits; ++position) {
        const char16_t digit = name[kPrefix + position];
        // Each nonzero digit adds one layer. For "ABC1020" the list is ABC0000, ABC1000 and
        // ABC0020; "ABC0000" gives the base alone.
        if (digit != u'0')
            layers.push_back({LayerName(prefix, digits, position, digit), 0});
    }
    return layers;
}

std::vector<PlacedPicture> CharacterLayers(std::u16string_view name, const PositionTable& positions)
{
    if (name.size() != 7)
        return {};
    const char16_t letter = name[0];
    const std::u16string_view background = name.substr(1, 2);
    const std::u16string_view body = name.substr(3, 2);
    const std::u16string_view face = name.substr(5, 2);
    std::vector<PlacedPicture> layers;
    if (background != u"00")
        layers.push_back({u"H" + std::u16string(background) + u"0000", 0});
    // The body and face layers share this offset; the background stays at x 0. For "A010203" the
    // list is H010000, then A000200 and A000003 at A's offset.
    const std::int32_t x = LookUpPosition(positions, letter);
    if (body != u"00")
        layers.push_back({std::u16string(1, letter) + u"00" + std::u16string(body) + u"00", x});
    if (face != u"00")
        layers.push_back({std::u16string(1, letter) + u"0000" + std::u16string(face), x});
    return layers;
}

void ComposePictures(DxDraw::DxSurface& target, kestrel::IArchive& data, const std::vector<PlacedPicture>& pictures,
    std::u16string_view command)
{
    const DxDraw::BlendParams alpha{DxDraw::kBlendSourceAlpha, 0, 0, nullptr};
    for (const PlacedPicture& picture : pictures) {
        // With a missing picture allowed, the load yields no surface, and that case is handled
        // just below.
        DxDraw::SurfacePtr surface(DxDraw::LoadPicture(data, picture.name, DxDraw::MissingPicture::Allowed));
        if (!surface) {
            kestrel::MessageBoxRequest box;
            box.caption = u"エラー";
            box.text = kestrel::Format(u"%s:画像ファイル %s がありません。", command, picture.name);
            kestrel::ShowMessageBox(box);
            // The rest of the list is still drawn, so one missing layer leaves a gap rather than
            // stopping the picture.
            continue;
        }
        target.Blt(picture.x, 0, surface.get(), nullptr, nullptr, &alpha);
    }
}

} // namespace TextScript
