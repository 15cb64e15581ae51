#include "platform/linux/DisplayScale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Settings as an XSETTINGS manager writes them, in either byte order.
class SettingsBytes
{
public:
    // The header takes twelve bytes: the byte order, three unused bytes, a serial number and, at
    // offset 8, the count that add rewrites.
    explicit SettingsBytes (bool mostSignificantFirst) : msb (mostSignificantFirst)
    {
        bytes = { (uint8_t) (msb ? 1 : 0), 0, 0, 0 };
        card (7, 4);
        card (0, 4); // the count, set as settings are added
    }

    SettingsBytes& integer (const std::string& name, int32_t value) { return add (0, name, [&] { card ((uint32_t) value, 4); }); }
    SettingsBytes& text (const std::string& name, const std::string& value)
    {
        return add (1, name, [&] { card ((uint32_t) value.size(), 4); padded (value); });
    }
    // Four 16-bit channels make eight bytes, so no padding follows. The parser has to step over
    // this value to reach a later setting.
    SettingsBytes& colour (const std::string& name) { return add (2, name, [&] { for (int i = 0; i < 4; ++i) card (0xffff, 2); }); }

    std::optional<int> scale() const { return DisplayScale::windowScaleIn (bytes.data(), bytes.size()); }
    std::vector<uint8_t> bytes;

private:
    template <typename Value>
    SettingsBytes& add (uint8_t type, const std::string& name, Value value)
    {
        bytes.push_back (type);
        bytes.push_back (0);
        // The length written is the unpadded one: Gdk/WindowScalingFactor counts 23, though it
        // takes up 24 bytes.
        card ((uint32_t) name.size(), 2);
        padded (name);
        card (3, 4);
        value();
        // The count is patched in place after each setting, so the buffer is complete wherever a
        // chain of calls stops.
        const auto count = ++settings;
        for (int i = 0; i < 4; ++i)
            bytes[8 + (size_t) i] = (uint8_t) (count >> (msb ? 8 * (3 - i) : 8 * i));
        return *this;
    }

    // In four bytes, 2 becomes 0 0 0 2 with the most significant byte first and 2 0 0 0 otherwise.
    void card (uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back ((uint8_t) (value >> (msb ? 8 * (size - 1 - i) : 8 * i)));
    }

    // Padding goes by the length of the whole buffer, which works because each string starts at a
    // multiple of four.
    void padded (const std::string& s)
    {
        bytes.insert (bytes.end(), s.begin(), s.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back (0);
    }

    bool msb;
    uint32_t settings = 0;
};
} // namespace

TEST (DisplayScale, FindsThePublishedWindowScaleAmongTheOtherSettings)
{
    for (bool msb : { false, true })
    {
        SCOPED_TRACE (msb ? "most significant byte first" : "least significant byte first");
        EXPECT_EQ (SettingsBytes (msb).scale(), std::nullopt) << "no settings";
        EXPECT_EQ (SettingsBytes (msb).integer ("Gdk/WindowScalingFactor", 2).scale(), 2);
        EXPECT_EQ (SettingsBytes (msb).text ("Net/ThemeName", "Adwaita").colour ("Gtk/Colour")
                       .integer ("Xft/DPI", 196608).integer ("Gdk/WindowScalingFactor", 3).scale(), 3);
        EXPECT_EQ (SettingsBytes (msb).integer ("Xft/DPI", 2).scale(), std::nullopt) << "another setting";
        EXPECT_EQ (SettingsBytes (msb).integer ("Gdk/WindowScalingFactor", 0).scale(), std::nullopt);
        EXPECT_EQ (SettingsBytes (msb).integer ("Gdk/WindowScalingFactor", -2).scale(), std::nullopt);
        EXPECT_EQ (SettingsBytes (msb).text ("Gdk/WindowScalingFactor", "2").scale(), std::nullopt) << "not a number";
        // The wanted name is a prefix of this one, so the parser must compare whole names.
        EXPECT_EQ (SettingsBytes (msb).integer ("Gdk/WindowScalingFactorX", 2).scale(), std::nullopt);
    }
}

TEST (DisplayScale, CutShortSettingsPublishNoScale)
{
    // The chain returns a reference to a temporary; auto without & copies it, so the bytes outlive
    // this statement. The scale comes last, so every shorter length cuts into it or leaves it out.
    const auto whole = SettingsBytes (false).text ("Net/ThemeName", "Adwaita").integer ("Gdk/WindowScalingFactor", 2);
    ASSERT_EQ (whole.scale(), 2);
    for (size_t size = 0; size < whole.bytes.size(); ++size)
        EXPECT_EQ (DisplayScale::windowScaleIn (whole.bytes.data(), size), std::nullopt) << size << " bytes";
    EXPECT_EQ (DisplayScale::windowScaleIn (nullptr, 64), std::nullopt);
}

TEST (DisplayScale, GdkScaleCountsOnlyWhereTheDesktopPublishesNone)
{
    // Without a published scale the factor is the whole part of GDK_SCALE divided by the screen's
    // scale: 4 on a screen at 2 gives 2, and 1 gives 0.5. A published scale, a GDK_SCALE that is
    // not a positive number, or a screen scale of 0 gives 1.
    const struct
    {
        const char* gdkScale;
        bool published;
        double screenScale;
        double factor;
    } cases[] = {
        { nullptr, false, 1.0, 1.0 }, { "2", false, 1.0, 2.0 }, { "3", false, 1.0, 3.0 },
        { "2", true, 2.0, 1.0 },      { "2", true, 1.0, 1.0 },  { "2", false, 2.0, 1.0 },
        { "4", false, 2.0, 2.0 },     { "1", false, 2.0, 0.5 }, { "2.5", false, 1.0, 2.0 },
        { "0", false, 1.0, 1.0 },     { "-2", false, 1.0, 1.0 }, { "abc", false, 1.0, 1.0 },
        { "", false, 1.0, 1.0 },      { "2", false, 0.0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DisplayScale::globalFactorFor (c.gdkScale, c.published, c.screenScale), c.factor)
            << "GDK_SCALE " << (c.gdkScale != nullptr ? c.gdkScale : "unset") << ", published " << c.published
            << ", screen " << c.screenScale;
}
