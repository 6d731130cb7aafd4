/*
 * Paints components and menus into images without opening a window, writes them as PNG and checks
 * their colours. The component form of writePng goes through snapshot() to the image form, where
 * the encoding and writing happen. keepImage() and keepShot() write only when QUEN_SHOTS_DIR names
 * a folder, so an ordinary run leaves no files behind.
 */
#include "Shots.h"

namespace quen::test
{
juce::Image snapshot (juce::Component& component, float scale)
{
    // The size follows the scale: a 300 by 200 component at 2.0 gives 600 by 400 pixels. The
    // conversion gives opaque components, which may be painted without an alpha channel, the same
    // format as the others.
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale).convertedToFormat (juce::Image::ARGB);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;
    file.getParentDirectory().createDirectory();
    // Encoded in memory first, so a failed encoding leaves an existing file as it was.
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, bytes))
        return false;
    return file.replaceWithData (bytes.getData(), bytes.getDataSize());
}

bool writePng (juce::Component& component, const juce::File& file, float scale)
{
    return writePng (snapshot (component, scale), file);
}

void keepImage (const juce::Image& image, const juce::String& relativePath)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QUEN_SHOTS_DIR", {});
    if (folder.isNotEmpty())
        writePng (image, juce::File (folder).getChildFile (relativePath));
}

bool showsColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Fully transparent pixels are skipped, or untouched areas could pass for black. They
            // also cover the parts of an area that lie outside the image, where getPixelAt gives a
            // transparent colour. The comparison is strict: a tolerance of 24 accepts a difference
            // of 23 but not 24, and 0 matches nothing.
            if (p.getAlpha() > 0 && std::abs (p.getRed() - colour.getRed()) < tolerance
                && std::abs (p.getGreen() - colour.getGreen()) < tolerance && std::abs (p.getBlue() - colour.getBlue()) < tolerance)
                return true;
        }
    return false;
}

juce::Image overCheckerboard (const juce::Image& image, int cell)
{
    juce::Image out (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    juce::Graphics g (out);
    for (int y = 0; y < image.getHeight(); y += cell)
        for (int x = 0; x < image.getWidth(); x += cell)
        {
            // Squares alternate by the parity of column plus row. With a cell of 16, (16, 0) gives
            // 1 and the darker grey, (16, 16) gives 2 and the lighter. The cell must be above
            // zero, as it is both divisor and loop step.
            g.setColour (((x / cell + y / cell) % 2) == 0 ? juce::Colour (0xff9a9a9au) : juce::Colour (0xff6a6a6au));
            g.fillRect (x, y, cell, cell);
        }
    g.drawImageAt (image, 0, 0);
    return out;
}

bool keepShot (juce::Component& component, const char* name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QUEN_SHOTS_DIR", {});
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), false);
    if (! image.isValid())
        return false;
    // The result of the write is not passed on: false from this function means only that there was
    // no image.
    if (folder.isNotEmpty())
        writePng (image, juce::File (folder).getChildFile (name));
    return true;
}

juce::Image menuPicture (const juce::PopupMenu& menu, int width)
{
    juce::LookAndFeel_V4 look;
    // Four pixels above the rows and four below. Two rows of 22 make a height of 52 and fill 4 to
    // 48.
    int height = 8;
    struct Row
    {
        const juce::PopupMenu::Item* item;
        int h;
    };
    // The rows are measured before anything is drawn, because the image needs its full height up
    // front. They point at items owned by `menu`, which outlives them.
    std::vector<Row> rows;
    // Sub-menus are not entered; an item that has one is drawn as a single row with its marker.
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
    {
        int w = 0, h = 0;
        const auto& item = it.getItem();
        look.getIdealPopupMenuItemSize (item.text, item.isSeparator, -1, w, h);
        rows.push_back ({ &item, h });
        height += h;
    }
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    look.drawPopupMenuBackground (g, width, height);
    int y = 4;
    for (const auto& row : rows)
    {
        const juce::Rectangle<int> area (0, y, width, row.h);
        const auto& item = *row.item;
        // Below, an item whose colour is the default Colour() passes a null pointer, so the look
        // picks its own text colour instead of drawing in transparent black.
        if (item.isSectionHeader)
            look.drawPopupMenuSectionHeader (g, area.reduced (4, 0), item.text);
        else
            look.drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, false, item.isTicked, item.subMenu != nullptr,
                                    item.text, {}, nullptr, item.colour != juce::Colour() ? &item.colour : nullptr);
        y += row.h;
    }
    return image;
}
} // namespace quen::test
