// The about and update panel's layout and painting.

#include "panel/editor/VersionBadge.h"
#include "appkit/Localisation.h"

#include <cmath>

namespace kestrune::appkit
{
// Works through a height budget: c is what the content may use, rem what is left below the header,
// and each block takes min(rem, wanted size) before the next is placed. A panel that is too short
// squeezes its lower blocks to zero height instead of giving them negative ones. A new block must
// lower rem and advance y by the same amount. paint() draws from the rectangles stored here, so it
// relies on this having run.
void VersionBadge::Panel::resized()
{
    const int W = getWidth(), H = getHeight(), R = 14, S = std::max (W - 28, 0);
    // The hint line is reserved first, at the bottom. With H = 500, c goes from 476 to 458 to 452,
    // so the hint spans y 476 to 494 and the content may run from 12 to 464.
    int c = std::max (H - 24, 0);
    const int hh = std::min (c, 18);
    c -= hh;
    hintArea = { R, c + 18, S, hh };
    c -= std::min (c, 6);

    const int hH = std::min (c, 72);
    headerArea = { R, 12, S, hH };
    const int v = std::max (W - 16, 0), cw = std::min (v, 26);
    closeArea = { v - cw + 8, 8, cw, std::min (std::max (H - 16, 0), 26) };
    closeButton.setBounds (closeArea);

    const int half = S / 2, l = std::max (half, 0), e = std::min (l, 66);
    // The box stays 66 px square even if its slot e is narrower; half the shortfall moves it left
    // to keep it centred on the slot.
    emblemBox = { R - (66 - e) / 2, 12 + (hH - 66) / 2, 66, 66 };
    const int gapL = std::min (l - e, 10);
    const int r = std::max (S - half, 0), p = std::min (r, 66);
    productMarkBox = { R + half - (66 - p) / 2, emblemBox.getY(), 66, 66 };
    const int gapR = std::min (r - p, 10);

    const auto title = panelFont (36.0f);
    const float pw = textWidth (title, config.productName), mw = textWidth (title, config.makerLine);
    const int leftRoom = l - e - gapL, rightRoom = r - p - gapR;
    // Both widths were measured at height 36 and are taken to scale with it, so (room - 10) * 36 /
    // width is the height at which a line fills its half. The smaller result serves both lines and
    // keeps them equally tall. With 150 px of room and a name 200 px wide, that is 140 * 36 / 200
    // = 25.2. The max calls keep at least 1 px of room and avoid dividing by zero when a text is
    // empty.
    titleHeight = juce::jlimit (15.84f, 44.64f,
                                std::min ((static_cast<float> (std::max (rightRoom, 11)) - 10.0f) * 36.0f / std::max (mw, 1.0f),
                                          (static_cast<float> (std::max (leftRoom, 11)) - 10.0f) * 36.0f / std::max (pw, 1.0f)));
    titleX = R + e + gapL;
    makerLink.setFont (panelFont (titleHeight), false, juce::Justification::centredLeft);
    const int th = static_cast<int> (titleHeight) + 10;
    makerLink.setBounds (R + half + p + gapR, 12 + (hH - th) / 2, std::max (rightRoom, 0), th);
    titleHit.setBounds (R, 12, std::max (S / 2, 0), hH);

    int y = hH + 12, rem = c - hH;

    if (brandMark != nullptr)
    {
        // brandLayout() starts the logo markSize px inside the component, and preferredWidth()
        // does not count that strip. K makes up for it: the component starts K px further left and
        // is K px wider.
        const int K = static_cast<int> (std::ceil (brandMark->markSize.value_or (47.0f)));
        const int closeWidth = closeArea.getWidth();
        int n = 24;
        // Finds the tallest mark that leaves the close button's width free; if none from 77 down
        // to 25 fits, 24 is used whatever its width.
        for (int h = 77; h >= 25; --h)
            if (brandMark->preferredWidth (h) <= S - closeWidth)
            {
                n = h;
                break;
            }
        const int A = brandMark->preferredWidth (n);
        // Centres the mark, pulls it left if it would reach the close button, then raises the
        // result to R at least. The outer max makes the left margin win when the two limits clash.
        const int x = std::max (std::min (R + S - closeWidth - A, R + S / 2 - A / 2), R) - K;
        brandMark->setBounds (x, 12 + hH / 2 - n / 2, A + K, n);
    }

    const int g1 = std::min (rem, 8);
    y += g1;
    rem -= g1;
    const int g2 = std::min (rem, 5);
    tableTop = y + g2;
    rem -= g2;
    int ty = tableTop;
    for (auto* row : rows)
    {
        const int rh = std::min (rem, 18);
        for (int i = 0; i < 5; ++i)
        {
            juce::Component* cell = &row->labels[(size_t) i];
            if (i == 1 && row->hasVersionLink)
                cell = &row->versionLink;
            if (i == 3 && row->hasCommitLink)
                cell = &row->commitLink;
            cell->setBounds (R + 10 + columnX[(size_t) i], ty, std::max (columnWidth[(size_t) i], 0), rh);
        }
        ty += rh;
        rem -= rh;
    }
    const int inner = std::min (rem, 5);
    // The frame adds up to 5 px above and below the rows: six full rows give 5 + 6 * 18 + 5 = 118
    // px.
    tableArea = { 8, y, W - 16, ty + inner - y };
    rem -= inner;
    ty += inner;

    int g = std::min (rem, 6);
    y = ty + g;
    rem -= g;

    const int sh = std::min (rem, 18);
    if (siteLink.isVisible())
    {
        const int sw = std::min (S, siteWidth());
        siteLink.setBounds (R + S - sw, y, sw, sh);
        termsLine.setBounds (R, y, std::max (S - sw - termsGap, 0), sh);
    }
    else
        termsLine.setBounds (R, y, S, sh);
    rem -= sh;

    const int fh = std::min (rem, 18);
    formatLine.setBounds (R, y + sh, S, fh);
    g = std::min (rem - fh, 8);
    y += sh + fh + g;
    // sh has already been taken from rem above, so only fh and g go here, while y moves past all
    // three.
    rem -= fh + g;

    const int bh = std::min (rem, 26), bw = std::min (S, 220);
    checkButton.setBounds (R, y, bw, bh);
    g = std::min (S - bw, 14);
    autoCheck.setBounds (R + bw + g, y, S - bw - g, bh);

    g = std::min (rem - bh, 2);
    rem -= bh + g;
    const int ph = std::min (rem, 18);
    privacy.setBounds (R, y + bh + g, S, ph);
    const int g3 = std::min (rem - ph, 2);
    y = y + bh + g + ph + g3;
    const int K2 = rem - ph - g3;

    const int qh = std::min (K2, 20);
    (releaseLink.isVisible() ? static_cast<juce::Component&> (releaseLink) : status).setBounds (R, y, S, qh);
    // L is the height still free under the status slot. The notes take their share from its bottom
    // end, and the support row then sits at the bottom of what remains.
    int L = K2 - qh;
    if (notesLabel.isVisible())
    {
        const int N = std::min (L, notesHeight);
        // The first 18 px of the share stay empty as a gap, so notesHeight has to include them: a
        // share of 98 px gives a label 80 px high.
        notesLabel.setBounds (R, y + K2 - N + 18, S, std::max (N - 18, 0));
        L -= N;
    }

    // Cleared on each pass because paint() draws the sign whenever supportBox is not empty; a link
    // that was hidden since must not leave its old box behind.
    supportRow = supportBox = {};
    if (supportLink.isVisible())
    {
        const int rh = std::min (L, 72), rowY = (y + qh) + L - rh;
        supportRow = { R, rowY, S, rh };
        int rest = S, px = R;
        if (supportQuestion.isVisible())
        {
            const int qw = std::min (S, static_cast<int> (textWidth (juce::Font (18.0f), supportQuestion.getText())) + 16);
            supportQuestion.setBounds (R, rowY, qw, rh);
            rest = S - qw;
            px = R + qw;
        }
        const int pw2 = std::min (rest, 102);
        supportBox = { px + (pw2 - 34) / 2, rowY + (rh - 34) / 2, 34, 34 };
        supportHit.setBounds (px, rowY, pw2, rh);
        const int lw = static_cast<int> (textWidth (juce::Font (18.0f, juce::Font::bold), supportLink.getButtonText())) + 10;
        supportLink.setBounds (px + pw2 + 16, rowY, std::min (std::max (rest - pw2 - 16, 0), lw), rh);
    }
}

// ---------------------------------------------------------------------------------- painting

void VersionBadge::Panel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (framed)
    {
        const auto inset = bounds.reduced (1.0f);
        g.setColour (config.backgroundColour);
        g.fillRoundedRectangle (inset, 8.0f);
        g.setColour (config.accentColour.withAlpha (0.35f));
        g.drawRoundedRectangle (inset, 8.0f, 1.0f);
    }

    // A brand mark is a component that paints itself, so the emblem, the product name and the
    // product mark are drawn here only when there is none.
    if (brandMark == nullptr)
    {
        const auto centre = emblemBox.toFloat().getCentre();
        const float size = static_cast<float> (emblemBox.getWidth());
        if (config.emblemPainter)
            config.emblemPainter (g, centre.x, centre.y, size);
        else
            chrome::drawEmblem (g, centre.x, centre.y, size);
        const auto font = panelFont (titleHeight);
        g.setFont (font);
        g.setColour (titleHit.isMouseOver (true) ? config.inkColour.brighter (0.35f) : config.inkColour);
        // Puts the baseline below the centre by half the difference of ascent and descent, which
        // centres the line: ascent 30 and descent 10 give 10 px.
        const float baseline = std::round (centre.y + (font.getAscent() - font.getDescent()) / 2.0f);
        g.drawSingleLineText (config.productName, titleX, static_cast<int> (baseline));
        if (! productMarkBox.isEmpty())
        {
            const float mx = productMarkBox.toFloat().getCentreX();
            if (config.productMarkPainter)
                config.productMarkPainter (g, mx, centre.y, size);
            else if (const auto* logo = chrome::logoDrawable (juce::Colours::white))
                logo->drawWithin (g, juce::Rectangle<float> (0.94f * size, 0.94f * size).withCentre ({ mx, centre.y }),
                                  juce::RectanglePlacement::centred, 1.0f);
        }
    }

    if (closeButton.isVisible())
    {
        const auto a = closeArea.toFloat().reduced (0.3f * closeArea.getWidth());
        g.setColour (config.inkColour.withAlpha (closeButton.isOver() ? 1.0f : 0.55f));
        g.drawLine ({ a.getTopLeft(), a.getBottomRight() }, 1.6f);
        g.drawLine ({ a.getTopRight(), a.getBottomLeft() }, 1.6f);
    }

    const auto table = tableArea.toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (table, 5.0f);
    if (rows.size() >= 2)
    {
        g.setColour (config.accentColour.withAlpha (0.16f));
        for (int i = 1; i < rows.size(); ++i)
        {
            // The 18 repeats the full row height used in resized(), so the two have to change
            // together.
            const float y = static_cast<float> (tableTop + 18 * i);
            g.drawLine (table.getX() + 6.0f, y, table.getRight() - 6.0f, y, 1.0f);
        }
    }
    g.setColour (config.accentColour.withAlpha (0.28f));
    g.drawRoundedRectangle (table, 5.0f, 1.0f);

    if (! supportBox.isEmpty())
    {
        // The sine is mapped to 0..1, hovering adds 0.45 and the sum is capped at 1, which keeps
        // the two glow alphas within 0.06 to 0.16 and 0.1 to 0.24.
        float p = 0.5f + 0.5f * std::sin (pulsePhase) + (supportHit.isOver() ? 0.45f : 0.0f);
        p = std::min (p, 1.0f);
        const auto box = supportBox.toFloat();
        g.setColour (config.alertColour.withAlpha (0.06f + 0.1f * p));
        // The outer glow extends 0.55 * 34 = 18.7 px past the box on each side, 71.4 px in all,
        // and so just fits a full support row of 72 px.
        g.fillEllipse (box.expanded (0.55f * box.getHeight()));
        g.setColour (config.alertColour.withAlpha (0.1f + 0.14f * p));
        g.fillEllipse (box.expanded (0.22f * box.getHeight()));
        g.setColour (config.alertColour.withMultipliedSaturation (0.86f + 0.14f * p));
        const float k = box.getHeight() / 40.0f;
        const auto origin = box.getCentre() - juce::Point<float> (20.0f * k, 20.0f * k);
        // The shape is defined on a 40-unit grid whose point (20, 20) lands on the box centre; for
        // the 34 px box k is 0.85.
        const auto toBox = juce::AffineTransform::scale (k).translated (origin);
        juce::Path sign;
        sign.addCentredArc (20, 26, 9.5f, 7.0f, 0, 0, juce::MathConstants<float>::twoPi, true);
        struct Toe
        {
            float x, y, turn;
        };
        // The final true starts a new sub-path for each ellipse; without it, lines would connect
        // them. The pairs mirror each other about x = 20.
        for (const Toe t : { Toe { 9, 15, -0.55f }, Toe { 31, 15, 0.55f }, Toe { 15.6f, 9.6f, -0.18f }, Toe { 24.4f, 9.6f, 0.18f } })
            sign.addCentredArc (t.x, t.y, 3.3f, 4.7f, t.turn, 0, juce::MathConstants<float>::twoPi, true);
        g.fillPath (sign, toBox);
    }

    if (copied)
    {
        g.setColour (config.alertColour);
        g.setFont (juce::Font (13.0f));
        const auto area = tableArea.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedTop (4).withTrimmedBottom (4);
        g.drawText (translate ("copied"), area.withWidth (std::max (area.getWidth(), 0)).withHeight (std::max (area.getHeight(), 0)),
                    juce::Justification::bottomRight, false);
    }

    if (hint.isNotEmpty())
    {
        g.setFont (monoFont());
        g.setColour (config.inkColour.withAlpha (0.62f));
        g.drawText (hint, hintArea, juce::Justification::centredLeft, true);
    }
}
} // namespace kestrune::appkit
