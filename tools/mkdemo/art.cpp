/*
 * Paints every picture of a small demo game on Canvas objects and returns them as encoded files
 * under the names the game's data folder uses. The scene helpers take a canvas by reference and
 * paint skies, hills and a town into it. Each builder returns a new canvas, and some are composed
 * from others with Draw: a transparent layer goes over an opaque scene. The screen builders lay
 * out sheets that hold each button twice, normal and lit, and return PNG bytes. DataPictures
 * builds each layer once, encodes it and reuses it for the composed thumbnails; SystemPicture
 * returns one sheet of interface parts.
 */
#include "mkdemo/art.h"

#include "mkdemo/canvas.h"
#include "mkdemo/layout.h"

#include <array>
#include <cmath>
#include <string_view>

namespace kestrel::demo {

namespace {

// The size of every full-screen picture; the character canvases share the height but use
// kFigureWidth.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Used for arc angles and for the star points of the wait icon; angles are in radians.
constexpr float kPi = 3.14159265f;

// The fill of the transparent layers, which are meant to be drawn over an opaque background and
// are also written as PNG.
const Colour kClear{0, 0, 0, 0};
const Colour kInk = Rgb(0xFFFFFF);
const Colour kGold = Rgb(0xFFD97A);

// --- skies and landscapes ------------------------------------------------------------

void DuskSky(Canvas& c, int horizon)
{
    // The gradient runs from the top down to the horizon. The sun sits 24 pixels above it, and the
    // stars stay in the top 35 percent of the sky: with a horizon of 360 they fall between y 0 and
    // 126, so they never show over the sunset.
    c.VerticalGradient(0, horizon, {Rgb(0x1D2B5A), Rgb(0x5B3C78), Rgb(0xC4607A), Rgb(0xF4A35F)});
    c.Glow(560, float(horizon) - 10, 260, Rgb(0xFFC878, 0.55f));
    c.Circle(560, float(horizon) - 24, 34, Rgb(0xFFE2A8, 0.95f));
    c.Stars(40, 7, 0, 0, kWidth, float(horizon) * 0.35f);
}

void NightSky(Canvas& c, int horizon, std::uint32_t seed)
{
    // Unlike the dusk sky, the stars here spread down to the horizon, and the seed is a parameter,
    // so each scene can get its own field.
    c.VerticalGradient(0, horizon, {Rgb(0x060B1E), Rgb(0x0E1C40), Rgb(0x24386A)});
    c.Stars(160, seed, 0, 0, kWidth, float(horizon));
}

void DaySky(Canvas& c, int horizon)
{
    c.VerticalGradient(0, horizon, {Rgb(0x3C8EDB), Rgb(0x8CC6F0), Rgb(0xD8EEFA)});
    // Each cloud is x, y and a scale s, drawn as five ellipses spaced 34 × s apart and centred on
    // x; the odd ones are raised 14 × s. With s = 1 the offsets are -68, -34, 0, 34 and 68.
    const std::array<std::array<float, 3>, 5> clouds{{{120, 90, 1.0f}, {330, 60, 0.8f}, {600, 110, 1.2f},
        {720, 50, 0.6f}, {460, 170, 0.7f}}};
    for (const auto& [x, y, s] : clouds) {
        for (int i = 0; i < 5; ++i) {
            const float dx = (float(i) - 2) * 34 * s;
            c.Ellipse(x + dx, y - (i % 2 ? 14 : 0) * s, 48 * s, 30 * s, Rgb(0xFFFFFF, 0.85f));
        }
    }
}

float Hill(float x)
{
    // The ridge's y at x, as two sines around 430; a larger y is lower on screen. At x = 0 it is
    // 430 - 0 - 25 × sin(1.3) ≈ 405.9. FillBelow uses it as the ground, and the tree, bench and
    // figures are placed from it so they stay on the ridge.
    return 430 - 60 * std::sin(x / 260) - 25 * std::sin(x / 97 + 1.3f);
}

void Town(Canvas& c, int baseline, Colour colour, std::uint32_t seed)
{
    // A linear congruential state shared by building sizes and windows, so changing the window
    // grid also changes every later building.
    std::uint32_t state = seed;
    float x = -10;
    while (x < kWidth) {
        // The unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        state = state * 1664525u + 1013904223u;
        // A width of 30 to 79 and, below, a height of 40 to 149. The rectangle stops 4 pixels
        // short of x + w, which leaves a gap between buildings.
        const float w = 30 + float((state >> 10) % 50);
        const float h = 40 + float((state >> 18) % 110);
        c.Rect(x, float(baseline) - h, x + w - 4, float(baseline), colour);
        for (float wy = float(baseline) - h + 10; wy < float(baseline) - 10; wy += 16) {
            for (float wx = x + 6; wx < x + w - 12; wx += 12) {
                state = state * 1664525u + 1013904223u;
                // About one window in three is lit.
                if ((state >> 20) % 3 == 0)
                    c.Rect(wx, wy, wx + 5, wy + 7, Rgb(0xFFD27A, 0.8f));
            }
        }
        // The loop starts at x = -10 and ends once a building passes the right edge, so the row
        // has no gap at either side.
        x += w;
    }
}

// --- backgrounds ------------------------------------------------------------------------

Canvas Station()
{
    // Painted back to front: sky and town, the flat ground below the 360 horizon, the rails, then
    // the platform with its yellow edge at 440 and dashes at 452.
    Canvas c(kWidth, kHeight, Rgb(0));
    DuskSky(c, 360);
    Town(c, 360, Rgb(0x3A2A52), 11);
    c.FillBelow([](float) { return 360.0f; }, kHeight, Rgb(0x2C2738));
    // Rails, then the platform.
    for (const float y : {392.0f, 420.0f})
        c.Line(0, y, kWidth, y, 3, Rgb(0x9A8FA8));
    c.Polygon({{0, 440}, {kWidth, 440}, {kWidth, kHeight}, {0, kHeight}}, Rgb(0x6E6478));
    c.Rect(0, 440, kWidth, 448, Rgb(0xF2D04A));
    for (float x = 0; x < kWidth; x += 40)
        c.Rect(x, 452, x + 20, 456, Rgb(0xD8C04A, 0.7f));
    // The canopy and its pillars.
    c.Polygon({{0, 0}, {520, 0}, {470, 70}, {0, 70}}, Rgb(0x231D30));
    // Each pillar runs from the canopy down to y 520, over the platform.
    for (const float x : {60.0f, 260.0f, 440.0f})
        c.Rect(x, 60, x + 14, 520, Rgb(0x2E2638));
    // The station's name board on its posts, above the message window.
    const Box& card = kStationCard;
    // The board's box comes from kStationCard in the layout, so the board follows any change to
    // that box. Its posts run from the board's bottom to y 444, just below the platform's edge.
    const float left = float(card.left), top = float(card.top), right = float(card.right), bottom = float(card.bottom);
    for (const float x : {left + 30, right - 44})
        c.Rect(x, bottom, x + 14, 444, Rgb(0x2E2638));
    c.RoundRect(left, top, right, bottom, 8, Rgb(0xF5F5F0));
    c.Rect(left, top + 42, right, top + 48, Rgb(0x3A7BC8));
    c.Text(u"星見坂", (left + right) / 2, top + 6, 30, Rgb(0x202028), true, false, u"ＭＳ 明朝");
    c.Text(u"ほしみざか", (left + right) / 2, top + 50, 14, Rgb(0x202028), true, false);
    return c;
}

Canvas Train()
{
    // A transparent layer: the car's body starts at x -40, so it still reaches the left edge when
    // EventParting draws the layer offset to the right.
    Canvas c(kWidth, kHeight, kClear);
    c.RoundRect(-40, 280, 640, 432, 18, Rgb(0xDCE2EA));
    c.Rect(-40, 396, 640, 410, Rgb(0x3A7BC8));
    // Seven windows, at x 0, 90, … 540, each with a soft glow.
    for (float x = 0; x < 600; x += 90) {
        c.RoundRect(x, 300, x + 64, 360, 6, Rgb(0xFFE6A0, 0.95f));
        c.Glow(x + 32, 330, 60, Rgb(0xFFD890, 0.25f));
    }
    c.Rect(620, 300, 640, 400, Rgb(0x9AA4B2));
    return c;
}

Canvas StationLamps()
{
    Canvas c(kWidth, kHeight, kClear);
    // Each lamp is a post from y 250 to 440 with the lamp at its top.
    for (const float x : {140.0f, 360.0f, 700.0f}) {
        c.Line(x, 250, x, 440, 6, Rgb(0x1E1A28));
        c.Glow(x, 248, 120, Rgb(0xFFD890, 0.45f));
        c.Circle(x, 248, 12, Rgb(0xFFF2C8));
    }
    return c;
}

Canvas HillAtNight()
{
    Canvas c(kWidth, kHeight, Rgb(0));
    NightSky(c, 470, 21);
    c.Glow(150, 90, 70, Rgb(0xE8F0FF, 0.25f));
    c.Circle(150, 90, 26, Rgb(0xF4F2E4));
    // The back ridge is painted first, 40 pixels lower and lighter, then the front ridge over it,
    // which leaves a strip of the back one visible below.
    c.FillBelow([](float x) { return Hill(x) + 40; }, kHeight, Rgb(0x17263A));
    c.FillBelow(Hill, kHeight, Rgb(0x10202A));
    // A lone tree and a bench on the ridge.
    c.Line(620, Hill(620) + 2, 620, Hill(620) - 90, 10, Rgb(0x0A1418));
    c.Circle(620, Hill(620) - 110, 48, Rgb(0x0C1A20));
    c.Circle(590, Hill(620) - 90, 34, Rgb(0x0C1A20));
    c.Rect(300, Hill(330) - 22, 380, Hill(330) - 16, Rgb(0x0A1418));
    c.Line(306, Hill(330) - 16, 306, Hill(330) + 2, 4, Rgb(0x0A1418));
    c.Line(374, Hill(330) - 16, 374, Hill(330) + 2, 4, Rgb(0x0A1418));
    return c;
}

Canvas ManyStars()
{
    Canvas c(kWidth, kHeight, kClear);
    // The milky way as a soft band, then the stars over it.
    for (int i = 0; i < 14; ++i) {
        // t runs from 0 to 1 over 14 glows (i / 13), so the band goes exactly from (40, 360) to
        // (760, 60).
        const float t = float(i) / 13;
        c.Glow(40 + t * 720, 360 - t * 300, 90, Rgb(0xB8C8FF, 0.12f));
    }
    c.Stars(420, 33, 0, 0, kWidth, 380);
    return c;
}

Canvas ShootingStar()
{
    Canvas c(kWidth, kHeight, kClear);
    // Twenty-four segments step 1/24 along the trail but are each 0.05 long, so they overlap.
    // Width and alpha fall with t: the last, at t = 23/24, is about 1.08 wide with alpha about
    // 0.04, while the head at (470, 60) gets the glow and the white dot.
    for (int i = 0; i < 24; ++i) {
        const float t = float(i) / 24;
        c.Line(470 + t * 200, 60 + t * 80, 470 + (t + 0.05f) * 200, 60 + (t + 0.05f) * 80, 3 - 2 * t,
            Rgb(0xFFF6D8, 0.9f * (1 - t)));
    }
    c.Glow(470, 60, 40, Rgb(0xFFF6D8, 0.7f));
    c.Circle(470, 60, 4, kInk);
    return c;
}

Canvas Library()
{
    Canvas c(kWidth, kHeight, Rgb(0));
    c.VerticalGradient({Rgb(0xE8D8B8), Rgb(0xD2BC96)});
    // Windows on the right.
    for (const float x : {560.0f, 680.0f}) {
        c.Rect(x, 60, x + 100, 300, Rgb(0x9CC8E8));
        c.Rect(x + 47, 60, x + 53, 300, Rgb(0x8A6A48));
        c.Rect(x, 176, x + 100, 182, Rgb(0x8A6A48));
    }
    // Shelves of books on the left.
    std::uint32_t state = 5;
    const std::array<std::uint32_t, 6> spines{0x8A3A3A, 0x3A5A8A, 0x4A7A4A, 0xC89A4A, 0x6A4A7A, 0x2A4A5A};
    // Four shelves, at y 80, 165, 250 and 335; the books stand on the board at shelfY + 70.
    for (float shelfY = 80; shelfY < 420; shelfY += 85) {
        c.Rect(20, shelfY + 70, 500, shelfY + 80, Rgb(0x7A5A3A));
        for (float x = 26; x < 494;) {
            state = state * 1664525u + 1013904223u;
            // A book is 10 to 21 pixels wide and 48 to 67 high, drawn 2 pixels narrower than its
            // step so the spines show apart. Its colour comes from other bits of the same state.
            const float w = 10 + float((state >> 12) % 12);
            const float h = 48 + float((state >> 20) % 20);
            c.Rect(x, shelfY + 70 - h, x + w - 2, shelfY + 70, Rgb(spines[(state >> 8) % spines.size()]));
            x += w;
        }
    }
    c.Rect(14, 60, 24, 440, Rgb(0x6A4A2E));
    c.Rect(496, 60, 506, 440, Rgb(0x6A4A2E));
    // The floor and a reading desk.
    c.Rect(0, 440, kWidth, kHeight, Rgb(0x9A7A58));
    c.Polygon({{240, 470}, {760, 470}, {800, 540}, {200, 540}}, Rgb(0x7A5232));
    c.Rect(200, 540, 800, 556, Rgb(0x5E3E24));
    return c;
}

Canvas LibrarySunlight()
{
    Canvas c(kWidth, kHeight, kClear);
    // One beam per window of Library: it starts as the window's top edge and widens down-left to y
    // 560, with the same x values as the windows so the beams line up when layered.
    for (const float x : {560.0f, 680.0f})
        c.Polygon({{x, 60}, {x + 100, 60}, {x - 180, 560}, {x - 360, 560}}, Rgb(0xFFC070, 0.22f));
    c.Glow(640, 180, 240, Rgb(0xFFB060, 0.25f));
    return c;
}

Canvas OpenBook()
{
    Canvas c(kWidth, kHeight, kClear);
    c.Polygon({{400, 480}, {490, 470}, {500, 520}, {404, 532}}, Rgb(0xFAF6EA));
    c.Polygon({{400, 480}, {312, 472}, {300, 522}, {396, 532}}, Rgb(0xF2EEDC));
    for (int i = 0; i < 5; ++i) {
        const float y = 484 + float(i) * 8;
        c.Line(412, y, 486, y - 2, 1.2f, Rgb(0x8A8070, 0.7f));
        c.Line(316, y - 2, 390, y, 1.2f, Rgb(0x8A8070, 0.7f));
    }
    return c;
}

Canvas Sea()
{
    Canvas c(kWidth, kHeight, Rgb(0));
    DaySky(c, 320);
    // The sea fills y 320 to 470, under a sky whose horizon is 320.
    c.VerticalGradient(320, 470, {Rgb(0x2A7CC0), Rgb(0x46A8D8), Rgb(0x7CCFE0)});
    c.Ellipse(150, 322, 90, 16, Rgb(0x5A8A7A));
    std::uint32_t state = 9;
    // Ninety glints with a fixed seed: x anywhere in 0 to 799, y from 330 to 459, width 6 to 10 by
    // i.
    for (int i = 0; i < 90; ++i) {
        state = state * 1664525u + 1013904223u;
        const float x = float((state >> 8) % kWidth);
        const float y = 330 + float((state >> 18) % 130);
        c.Ellipse(x, y, 6 + float(i % 5), 1.2f, Rgb(0xFFFFFF, 0.6f));
    }
    // Foam, then sand with the same wave 12 pixels lower, so only a wavy strip of foam stays
    // visible.
    c.FillBelow([](float x) { return 470 + 14 * std::sin(x / 70); }, kHeight, Rgb(0xF0F8FA, 0.9f));
    c.FillBelow([](float x) { return 482 + 14 * std::sin(x / 70); }, kHeight, Rgb(0xE8D4A8));
    return c;
}

Canvas RoomAtNight()
{
    Canvas c(kWidth, kHeight, Rgb(0));
    c.VerticalGradient({Rgb(0x1C2438), Rgb(0x262E46)});
    // The window with the moon.
    c.Rect(460, 70, 720, 290, Rgb(0x0A1226));
    // The stars are limited to the inside of the window frame at 460 to 720 by 70 to 290.
    c.Stars(40, 4, 462, 72, 718, 288);
    c.Circle(640, 130, 26, Rgb(0xF4F0D8));
    c.Rect(586, 70, 594, 290, Rgb(0x3A3A4A));
    c.Rect(460, 176, 720, 184, Rgb(0x3A3A4A));
    c.Polygon({{440, 60}, {470, 60}, {480, 320}, {430, 330}}, Rgb(0x4A5A7A));
    c.Polygon({{740, 60}, {710, 60}, {700, 320}, {750, 330}}, Rgb(0x4A5A7A));
    // Bed, desk and the desk lamp's warm light.
    c.RoundRect(20, 400, 360, 560, 16, Rgb(0x3A4A6A));
    c.RoundRect(30, 380, 130, 420, 12, Rgb(0xDCE0EA));
    c.Rect(520, 400, 780, 420, Rgb(0x5A4632));
    c.Rect(540, 420, 556, 600, Rgb(0x4A3828));
    c.Rect(744, 420, 760, 600, Rgb(0x4A3828));
    // The lamp's glow is painted before the shade and stand so they sit on top of it.
    c.Glow(600, 360, 200, Rgb(0xFFC880, 0.35f));
    c.Polygon({{580, 330}, {620, 330}, {632, 360}, {568, 360}}, Rgb(0xF0D8A0));
    c.Line(600, 360, 600, 400, 4, Rgb(0x2A2A2A));
    return c;
}

// A person seen from afar: a head over a long coat.
void Figure(Canvas& c, float x, float ground, float scale, Colour colour)
{
    // x is the centre at the feet and ground the y of the feet. The head's centre is 150 × scale
    // above them, and the coat narrows from 56 × scale at the ground to 40 × scale at 124 × scale
    // up.
    c.Circle(x, ground - 150 * scale, 22 * scale, colour);
    c.Polygon({{x - 28 * scale, ground}, {x + 28 * scale, ground}, {x + 20 * scale, ground - 124 * scale},
                  {x - 20 * scale, ground - 124 * scale}},
        colour);
}

Canvas EventStarWatch()
{
    // Built from the night hill and the star layer, then three streaks, each a third of the trail,
    // that thin and fade one by one.
    Canvas c = HillAtNight();
    c.Draw(ManyStars(), 0, 0);
    for (int i = 0; i < 3; ++i) {
        const float t = float(i) / 3;
        c.Line(300 + t * 260, 40 + t * 110, 300 + (t + 0.33f) * 260, 40 + (t + 0.33f) * 110, 4 - 3 * t,
            Rgb(0xFFF6D8, 0.9f - 0.25f * float(i)));
    }
    c.Glow(300, 40, 60, Rgb(0xFFF6D8, 0.8f));
    const Colour shadow = Rgb(0x05080E);
    // Each figure stands 10 pixels below the ridge at its own x, so the ridge hides its feet.
    Figure(c, 300, Hill(300) + 10, 0.9f, shadow);
    Figure(c, 360, Hill(360) + 10, 1.0f, shadow);
    Figure(c, 420, Hill(420) + 10, 0.95f, shadow);
    return c;
}

Canvas EventParting()
{
    // The station with the train drawn 160 pixels to the right, its lamps over it, and two figures
    // on the platform at y 560.
    Canvas c = Station();
    Canvas train = Train();
    c.Draw(train, 160, 0, 0.85f);
    c.Draw(StationLamps(), 0, 0);
    const Colour shadow = Rgb(0x120E1A);
    Figure(c, 330, 560, 1.2f, shadow);
    Figure(c, 420, 560, 1.25f, shadow);
    return c;
}

// --- character backgrounds -------------------------------------------------------------

Canvas Classroom()
{
    Canvas c(kWidth, kHeight, Rgb(0));
    // A blackboard with a frame, two lit windows with a warm glow, then the floor and three desks.
    c.VerticalGradient({Rgb(0xEAD9BE), Rgb(0xDCC6A2)});
    c.Rect(60, 70, 520, 290, Rgb(0x2E5A44));
    c.Rect(52, 62, 528, 70, Rgb(0x7A5A3A));
    c.Rect(52, 290, 528, 300, Rgb(0x7A5A3A));
    c.Text(u"二学期も がんばろう", 290, 150, 34, Rgb(0xF4F4EC), true, false, u"ＭＳ 明朝");
    for (const float x : {580.0f, 690.0f}) {
        c.Rect(x, 60, x + 96, 330, Rgb(0xF6C88A));
        c.Rect(x + 45, 60, x + 51, 330, Rgb(0x8A6A48));
    }
    c.Glow(660, 200, 260, Rgb(0xFFB060, 0.3f));
    c.Rect(0, 430, kWidth, kHeight, Rgb(0xB48E62));
    for (const float x : {80.0f, 330.0f, 580.0f}) {
        c.Rect(x, 470, x + 150, 490, Rgb(0x8A6238));
        c.Rect(x + 10, 490, x + 20, 600, Rgb(0x6A6A72));
        c.Rect(x + 130, 490, x + 140, 600, Rgb(0x6A6A72));
    }
    return c;
}

Canvas ShoppingStreet()
{
    Canvas c(kWidth, kHeight, Rgb(0));
    DuskSky(c, 300);
    const std::array<std::uint32_t, 5> awnings{0xC84A4A, 0x4A8AC8, 0xE0A040, 0x5AA86A, 0x9A5AB0};
    for (int i = 0; i < 5; ++i) {
        // Five shops, 170 pixels apart from x -20, so the last ends at 820 and overlaps the edge.
        const float x = float(i) * 170 - 20;
        c.Rect(x, 180, x + 160, 520, Rgb(0x5A4A5A));
        c.Rect(x + 20, 300, x + 140, 500, Rgb(0xFFE0A8, 0.85f));
        for (int s = 0; s < 8; ++s) {
            // Eight slanted stripes per awning, white alternating with the shop's own colour.
            const Colour stripe = s % 2 ? Rgb(0xF4F0E8) : Rgb(awnings[std::size_t(i)]);
            c.Polygon({{x + float(s) * 20, 240}, {x + float(s + 1) * 20, 240}, {x + float(s + 1) * 20 + 6, 280},
                          {x + float(s) * 20 + 6, 280}},
                stripe);
        }
        c.Glow(x + 80, 220, 50, Rgb(0xFFB070, 0.5f));
        c.Circle(x + 80, 220, 10, Rgb(0xFF8A4A));
    }
    c.Rect(0, 520, kWidth, kHeight, Rgb(0x5A5460));
    return c;
}

Canvas SeasideBench()
{
    Canvas c(kWidth, kHeight, Rgb(0));
    DuskSky(c, 330);
    c.VerticalGradient(330, 480, {Rgb(0x6A4A7A), Rgb(0x2A3A6A)});
    // Thirty reflection streaks going down the water: (i × 37) % 80 scatters them around x 560,
    // and their width falls from 30 to 6.8 at i = 29.
    for (int i = 0; i < 30; ++i)
        c.Ellipse(560 + float((i * 37) % 80) - 40, 340 + float(i) * 4.5f, 30 - float(i) * 0.8f, 1.5f,
            Rgb(0xFFD090, 0.6f));
    c.Rect(0, 480, kWidth, kHeight, Rgb(0x3A3440));
    c.Rect(60, 500, 760, 512, Rgb(0x2A2430));
    c.Rect(80, 512, 92, 600, Rgb(0x2A2430));
    c.Rect(728, 512, 740, 600, Rgb(0x2A2430));
    return c;
}

// --- characters ------------------------------------------------------------------------

constexpr int kFigureWidth = 200;
// The head's centre on the 200 × 600 character canvases; Body and Face both draw around it, so a
// face canvas fits its body when drawn at 0, 0.
constexpr float kHeadX = 100;
constexpr float kHeadY = 150;

// What tells the two characters apart: hair and eye colours, and whether long hair is drawn behind
// the body.
struct Look {
    Colour hair;
    Colour eyes;
    bool longHair;
};

const Look kAkari{Rgb(0x5A3A2A), Rgb(0xB0702A), true};
const Look kMinato{Rgb(0x1E2438), Rgb(0x4A6A9A), false};
const Colour kSkin = Rgb(0xFBE2CC);

Canvas Body(const Look& look, int outfit, bool girl)
{
    // Outfit 10 is drawn as one set of clothes and any other value as the second; the girl's and
    // the boy's bodies differ. Long hair comes first so the neck and clothes cover it.
    Canvas c(kFigureWidth, kHeight, kClear);
    if (look.longHair)
        c.RoundRect(kHeadX - 56, kHeadY - 40, kHeadX + 56, kHeadY + 150, 40, look.hair);
    c.Rect(kHeadX - 12, kHeadY + 40, kHeadX + 12, kHeadY + 80, kSkin);
    if (girl) {
        const Colour top = outfit == 10 ? Rgb(0xF6F6F2) : Rgb(0xFFE9A8);
        c.Polygon({{60, 232}, {140, 232}, {162, 390}, {38, 390}}, top);
        if (outfit == 10) {
            c.Polygon({{60, 232}, {140, 232}, {124, 268}, {100, 290}, {76, 268}}, Rgb(0x23305A));
            c.Polygon({{100, 280}, {86, 300}, {100, 296}, {114, 300}}, Rgb(0xD83A4A));
            c.Polygon({{40, 388}, {160, 388}, {180, 520}, {20, 520}}, Rgb(0x23305A));
        } else {
            c.Polygon({{40, 388}, {160, 388}, {186, 540}, {14, 540}}, Rgb(0xFFE9A8));
            c.Rect(44, 386, 156, 394, Rgb(0xE8A050));
        }
        c.Rect(70, 520, 84, 600, kSkin);
        c.Rect(116, 520, 130, 600, kSkin);
    } else {
        const Colour shirt = outfit == 10 ? Rgb(0xF4F6FA) : Rgb(0xA8CCEA);
        c.Polygon({{56, 232}, {144, 232}, {156, 400}, {44, 400}}, shirt);
        if (outfit == 10)
            c.Polygon({{96, 236}, {104, 236}, {108, 320}, {100, 332}, {92, 320}}, Rgb(0x3A4A7A));
        c.Polygon({{46, 398}, {154, 398}, {150, 600}, {104, 600}, {100, 460}, {96, 600}, {50, 600}},
            outfit == 10 ? Rgb(0x2A2E3A) : Rgb(0x4A5A6A));
    }
    // Arms, the head and the hair in front.
    c.Line(52, 244, 40, 400, 22, girl && outfit == 20 ? kSkin : (girl ? Rgb(0xF6F6F2) : c.At(100, 300)));
    c.Line(148, 244, 160, 400, 22, girl && outfit == 20 ? kSkin : (girl ? Rgb(0xF6F6F2) : c.At(100, 300)));
    c.Circle(40, 404, 10, kSkin);
    c.Circle(160, 404, 10, kSkin);
    c.Ellipse(kHeadX, kHeadY, 46, 54, kSkin);
    // The head, then the hair's crown and five fringe ellipses over the forehead; short hair adds
    // side locks.
    c.Ellipse(kHeadX, kHeadY - 34, 52, 30, look.hair);
    for (int i = 0; i < 5; ++i)
        c.Ellipse(kHeadX - 36 + float(i) * 18, kHeadY - 20, 14, 20, look.hair);
    if (!look.longHair) {
        c.Ellipse(kHeadX - 46, kHeadY - 4, 10, 26, look.hair);
        c.Ellipse(kHeadX + 46, kHeadY - 4, 10, 26, look.hair);
    }
    return c;
}

// Faces: 10 smile, 20 surprised, 30 lonely.
Canvas Face(const Look& look, int face)
{
    // Only the eyes, brows and mouth, on a transparent canvas to lay over a Body. Face 10 and 20
    // have their own shapes; 30, or any other value, gets the lonely one.
    Canvas c(kFigureWidth, kHeight, kClear);
    const float eyeY = kHeadY + 6;
    // Side -1 and 1 mirror each eye about the head's centre; in the default case side also mirrors
    // the brow's slant.
    for (const float side : {-1.0f, 1.0f}) {
        const float x = kHeadX + side * 19;
        switch (face) {
        case 10:
            c.Arc(x, eyeY + 4, 8, kPi * 1.1f, kPi * 1.9f, 3, Rgb(0x2A2020));
            c.Ellipse(x + side * 4, eyeY + 16, 9, 5, Rgb(0xF08A8A, 0.35f));
            break;
        case 20:
            c.Ellipse(x, eyeY, 8, 10, Rgb(0xFFFFFF));
            c.Circle(x, eyeY + 1, 6, look.eyes);
            c.Circle(x + 2, eyeY - 2, 2, kInk);
            c.Arc(x, eyeY - 20, 9, kPi * 1.15f, kPi * 1.85f, 2.5f, look.hair);
            break;
        default:
            // A half-closed eye: the iris, then a skin-coloured rectangle over its upper half,
            // then the lid's line.
            c.Ellipse(x, eyeY + 2, 7, 6, look.eyes);
            c.Rect(x - 9, eyeY - 6, x + 9, eyeY + 1, kSkin);
            c.Line(x - 8, eyeY + 1, x + 8, eyeY + 1, 2, Rgb(0x2A2020));
            c.Line(x - 9 * side, eyeY - 14, x + 7 * side, eyeY - 10, 2.5f, look.hair);
            break;
        }
    }
    const float mouthY = kHeadY + 30;
    switch (face) {
    case 10:
        c.Arc(kHeadX, mouthY - 6, 10, kPi * 0.15f, kPi * 0.85f, 2.5f, Rgb(0xA04848));
        break;
    case 20:
        c.Ellipse(kHeadX, mouthY, 5, 7, Rgb(0xA04848));
        break;
    default:
        c.Arc(kHeadX, mouthY + 8, 8, kPi * 1.25f, kPi * 1.75f, 2.2f, Rgb(0xA04848));
        break;
    }
    return c;
}

// --- screens --------------------------------------------------------------------------

// A button of a menu: a rounded plate with its caption, lit or not.
void Button(Canvas& c, float left, float top, float width, float height, std::u16string_view caption, bool lit,
    int textHeight = 22)
{
    // A plate inset 2 pixels, with a sheen over its upper half; a lit button also gets a gold bar
    // along its bottom. The caption is centred vertically: height 40 with text 22 puts it at top +
    // 8.
    c.RoundRect(left + 2, top + 2, left + width - 2, top + height - 2, height / 3,
        lit ? Rgb(0x3A5A9A, 0.92f) : Rgb(0x101830, 0.78f));
    c.RoundRect(left + 4, top + 4, left + width - 4, top + height / 2, height / 4, Rgb(0xFFFFFF, lit ? 0.18f : 0.08f));
    if (lit)
        c.RoundRect(left + 2, top + height - 5, left + width - 2, top + height - 2, 2, kGold);
    c.Text(caption, left + width / 2, top + (height - float(textHeight)) / 2 - 1, textHeight, lit ? kGold : kInk, true);
}

Canvas TitleArt()
{
    // The title screen: night hill, stars, and the shooting star moved 200 to the left and 10
    // down, so its head lands at (270, 70).
    Canvas c = HillAtNight();
    c.Draw(ManyStars(), 0, 0);
    c.Draw(ShootingStar(), -200, 10);
    c.Text(u"星見坂の夏", 400, 90, 72, Rgb(0xFFF4DC), true, true, u"ＭＳ 明朝");
    c.Text(u"― kestrel demo ―", 400, 180, 20, Rgb(0xD8E0F4), true);
    return c;
}

std::vector<std::uint8_t> TitleSheet()
{
    // 1176 high: the art fills 0 to 600. Normal buttons start at y 608 and lit ones at 896, 48
    // apart. The lit copy of row i is thus 288 below its normal one, and the last lit row ends
    // exactly at 1176.
    Canvas c(kWidth, 1176, kClear);
    c.Draw(TitleArt(), 0, 0);
    const std::array<std::u16string_view, 6> title{u"マニュアル", u"はじめから", u"つづきから", u"設定", u"おまけ", u"終了"};
    for (int i = 0; i < 6; ++i) {
        Button(c, 0, float(608 + 48 * i), 248, 40, title[std::size_t(i)], false);
        Button(c, 0, float(896 + 48 * i), 248, 40, title[std::size_t(i)], true);
    }
    // Rows are given per caption: the settings and extras columns skip rows, so their back button
    // sits at row 5 like the title column's last button.
    const std::array<std::pair<int, std::u16string_view>, 4> settings{
        {{0, u"システム設定"}, {1, u"サウンド設定"}, {2, u"名前変更"}, {5, u"戻る"}}};
    const std::array<std::pair<int, std::u16string_view>, 3> extras{{{0, u"CGアルバム"}, {1, u"シーン回想"}, {5, u"戻る"}}};
    for (const auto& [row, caption] : settings) {
        Button(c, 256, float(608 + 48 * row), 248, 40, caption, false);
        Button(c, 256, float(896 + 48 * row), 248, 40, caption, true);
    }
    for (const auto& [row, caption] : extras) {
        Button(c, 512, float(608 + 48 * row), 248, 40, caption, false);
        Button(c, 512, float(896 + 48 * row), 248, 40, caption, true);
    }
    return c.Png();
}

Canvas ManualPage(int page)
{
    static const std::array<std::pair<std::u16string_view, std::array<std::u16string_view, 6>>, 4> pages{{
        {u"遊びかた", {u"左クリック・Enter・Space：文章を進める", u"右クリック：読み進めを早める（押している間）",
                         u"Ctrl：既読の文章をとばす（押している間）", u"マウスホイール上：バックログ",
                         u"F12：すぐに終了する", u"Alt+Enter：ウィンドウと全画面を切り替える"}},
        {u"メッセージウィンドウのボタン", {u"ログ：これまでの文章と声をもう一度", u"スキップ：既読の文章をとばす",
                                          u"オート：声と文章に合わせて自動で進む", u"セーブ・ロード：クイックセーブとクイックロード",
                                          u"", u"ボタンは右上に並んでいます"}},
        {u"セーブとロード", {u"メニュー「システム」からセーブとロードができます", u"99個の枠に、画面の縮小画とコメントが残ります",
                              u"クイックセーブは最新の9個まで自動で入れ替わります", u"タイトルの「つづきから」でも再開できます", u"",
                              u""}},
        {u"設定とおまけ", {u"システム設定：画面・描画速度・文字背景色・フォント", u"サウンド設定：声・BGM・効果音の音量",
                            u"名前変更：主人公の名前を変えられます", u"おまけ：見た絵はCGアルバムに、場面はシーン回想に",
                            u"", u"それでは、星見坂の夏をお楽しみください"}},
    }};
    // page must be 0 to 3; it picks the text, the star seed and the "1 / 4" mark.
    Canvas c(kWidth, kHeight, Rgb(0));
    c.VerticalGradient({Rgb(0x14203A), Rgb(0x243A5A)});
    c.Stars(60, 90 + std::uint32_t(page), 0, 0, kWidth, kHeight);
    c.RoundRect(50, 50, 750, 520, 20, Rgb(0x0A1020, 0.7f));
    const auto& [heading, lines] = pages[std::size_t(page)];
    c.Text(heading, 400, 80, 36, kGold, true, true, u"ＭＳ 明朝");
    // Each line takes its slot by index, so an empty line still leaves a 52-pixel gap.
    for (std::size_t i = 0; i < lines.size(); ++i)
        c.Text(lines[i], 90, 160 + 52 * float(i), 22, kInk, false);
    c.Text(std::u16string(1, char16_t(u'1' + page)) + u" / 4", 400, 480, 18, Rgb(0xC0C8DC), true);
    return c;
}

std::vector<std::uint8_t> ManualParts()
{
    // Three marks in rows, normal in the left column and lit in the right. Centres are 56 apart
    // from (25, 25), so the last circle of radius 23 ends at y 160, inside the 106 × 162 canvas.
    Canvas c(106, 162, kClear);
    const std::array<std::u16string_view, 3> marks{u"▶", u"◀", u"×"};
    for (int row = 0; row < 3; ++row) {
        for (int lit = 0; lit < 2; ++lit) {
            const float x = float(lit * 56) + 25, y = float(row * 56) + 25;
            c.Circle(x, y, 23, lit ? Rgb(0x3A5A9A, 0.95f) : Rgb(0x101830, 0.85f));
            c.Ring(x, y, 22, 2, lit ? kGold : Rgb(0xC0C8DC));
            c.Text(marks[std::size_t(row)], x, y - 12, 24, lit ? kGold : kInk, true, false);
        }
    }
    return c.Png();
}

// An album or replay page: the background and the cells of its three buttons.
std::vector<std::uint8_t> AlbumPage(std::u16string_view heading, int page, int pages)
{
    // 640 high: the background fills 0 to 600 and the button row lies at 600 to 640.
    Canvas c(kWidth, 640, kClear);
    c.VerticalGradient(0, kHeight, {Rgb(0x1A2440), Rgb(0x34305A)});
    c.Stars(50, 300 + std::uint32_t(page), 0, 0, kWidth, kHeight);
    c.Text(heading, 40, 30, 32, kGold, false, true, u"ＭＳ 明朝");
    // page and pages are written as one digit each, so both must be 0 to 9.
    c.Text(std::u16string(1, char16_t(u'0' + page)) + u" / " + std::u16string(1, char16_t(u'0' + pages)), 760,
        40, 18, Rgb(0xC0C8DC), true);
    const std::array<std::u16string_view, 3> captions{u"戻る", u"前へ", u"次へ"};
    // Each of the three buttons takes a 180-pixel slot: normal at its left and lit 90 to the
    // right.
    for (int b = 0; b < 3; ++b) {
        Button(c, float(b * 180), 600, 80, 40, captions[std::size_t(b)], false, 18);
        Button(c, float(b * 180 + 90), 600, 80, 40, captions[std::size_t(b)], true, 18);
    }
    return c.Png();
}

// Rows of 110 pixels: the normal thumbnail at x 0, the lit one at 150;
// the last row is the placeholder of entries not yet seen.
std::vector<std::uint8_t> ThumbnailSheet(const std::vector<Canvas>& pictures)
{
    // One row per picture plus the placeholder: seven pictures give eight rows, 880 pixels high.
    const int rows = static_cast<int>(pictures.size()) + 1;
    Canvas c(290, rows * 110, kClear);
    for (int row = 0; row < rows; ++row) {
        const float top = float(row * 110);
        if (row < rows - 1) {
            const Canvas thumb = pictures[std::size_t(row)].Scaled(140, 105);
            c.Draw(thumb, 0, row * 110);
            c.Draw(thumb, 150, row * 110);
            // The lit copy gets a light wash and a gold frame: two bars along the top at insets 0
            // and 2, and 3-pixel bars at the bottom and sides.
            c.Rect(150, top, 290, top + 105, Rgb(0xFFFFFF, 0.15f));
            for (const float inset : {0.0f, 2.0f})
                c.Rect(150 + inset, top + inset, 290 - inset, top + 3 + inset, kGold);
            c.Rect(150, top + 102, 290, top + 105, kGold);
            c.Rect(150, top, 153, top + 105, kGold);
            c.Rect(287, top, 290, top + 105, kGold);
        } else {
            c.Rect(0, top, 140, top + 105, Rgb(0x202A40));
            c.Text(u"？", 70, top + 34, 36, Rgb(0x6A7A9A), true, false);
            c.Rect(150, top, 290, top + 105, Rgb(0x202A40));
        }
    }
    return c.Png();
}

std::vector<std::uint8_t> BacklogFaces()
{
    Canvas c(96, 48, kClear);
    const std::array<Look, 2> looks{kAkari, kMinato};
    for (int i = 0; i < 2; ++i) {
        // Each character is drawn whole with the smile face, then cropped around the head, whose
        // centre is at 100, 150, and scaled to a 48 × 48 cell, side by side.
        Canvas figure = Body(looks[std::size_t(i)], 10, i == 0);
        figure.Draw(Face(looks[std::size_t(i)], 10), 0, 0);
        c.Draw(figure.Crop(40, 84, 120, 120).Scaled(48, 48), 48 * i, 0);
    }
    return c.Png();
}

// The turn screen: the town map behind the buttons, the caption band, and
// each button as a card with its destination.
std::vector<std::uint8_t> SelectBackground()
{
    Canvas c(kWidth, kHeight, Rgb(0));
    c.VerticalGradient({Rgb(0xF2E6C8), Rgb(0xE2D2AA)});
    // A wavy strip of water along the bottom and slanted lines across the page, under the caption.
    c.FillBelow([](float x) { return 520 + 10 * std::sin(x / 60); }, kHeight, Rgb(0x7CC0DC));
    for (int i = 0; i < 8; ++i)
        c.Line(float(i) * 110, 80, float(i) * 110 + 60, 560, 3, Rgb(0xC8B48A, 0.6f));
    c.Text(u"放課後、どこへ行こう？", 400, 100, 36, Rgb(0x4A3A2A), true, false, u"ＭＳ 明朝");
    return c.Png();
}

std::vector<std::uint8_t> TurnBand()
{
    // The whole canvas is half-transparent black, with a darker band from y 264 to 336 edged in
    // gold lines above and below.
    Canvas c(kWidth, kHeight, Rgb(0, 0.5f));
    c.Rect(0, 264, kWidth, 336, Rgb(0x101830, 0.85f));
    c.Rect(0, 262, kWidth, 264, Rgb(0xFFD97A, 0.9f));
    c.Rect(0, 336, kWidth, 338, Rgb(0xFFD97A, 0.9f));
    return c.Png();
}

std::vector<std::uint8_t> TurnButton(std::u16string_view caption, int width, const Canvas& scene, bool lit)
{
    // The card is width × 300; the scene is scaled to fit 12 pixels in from each side and 200
    // high. An unlit card gets a pale wash over the picture.
    Canvas c(width, 300, kClear);
    c.RoundRect(4, 4, float(width) - 4, 296, 18, lit ? kGold : Rgb(0xF8F4EA));
    const Canvas picture = scene.Scaled(width - 24, 200);
    c.Draw(picture, 12, 14);
    c.Text(caption, float(width) / 2, 232, 30, lit ? Rgb(0x6A3A10) : Rgb(0x3A3A4A), true, false, u"ＭＳ 明朝");
    if (!lit)
        c.Rect(12, 14, float(width) - 12, 214, Rgb(0xFFFFFF, 0.15f));
    return c.Png();
}

Canvas Credits(int index)
{
    static const std::array<std::array<std::u16string_view, 4>, 3> pages{{
        {u"星見坂の夏", u"kestrel demo", u"", u""},
        {u"シナリオ・絵・音楽・声", u"すべて mkdemo がコードから生成しました", u"絵：図形とグラデーション",
            u"音楽：正弦波とエンベロープの合成"},
        {u"遊んでくださって", u"ありがとうございました", u"", u"kestrel"},
    }};
    // index must be 0 to 2. Empty lines are skipped but keep their 60-pixel slot, and the first
    // line is larger and gold.
    Canvas c(kWidth, kHeight, Rgb(0));
    c.VerticalGradient({Rgb(0x05070F), Rgb(0x141C34)});
    c.Stars(80, 500 + std::uint32_t(index), 0, 0, kWidth, kHeight);
    const auto& lines = pages[std::size_t(index)];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty())
            c.Text(lines[i], 400, 200 + 60 * float(i), i == 0 ? 40 : 24, i == 0 ? kGold : kInk, true, true,
                u"ＭＳ 明朝");
    }
    return c;
}

Canvas Brand()
{
    // Painted on an opaque light background.
    Canvas c(kWidth, kHeight, Rgb(0xF6F4EE));
    // A kestrel hovering: wings, body and tail as one silhouette.
    c.Polygon({{400, 250}, {300, 210}, {220, 230}, {330, 262}, {380, 280}, {370, 330}, {400, 350}, {430, 330},
                  {420, 280}, {470, 262}, {580, 230}, {500, 210}},
        Rgb(0x8A4A2A));
    c.Circle(400, 246, 16, Rgb(0x6A3A22));
    c.Text(u"kestrel", 400, 380, 40, Rgb(0x3A2A22), true, false);
    return c;
}

} // namespace

std::vector<DemoFile> DataPictures()
{
    // Each entry pairs a path relative to the data folder with its encoded bytes; the vector keeps
    // the order of the add calls.
    std::vector<DemoFile> files;
    const auto add = [&](std::u16string name, std::vector<std::uint8_t> bytes) {
        files.push_back({std::move(name), std::move(bytes)});
    };

    // Each layer is built once and serves both its own file and the composed thumbnails below.
    const Canvas station = Station();
    const Canvas train = Train();
    const Canvas lamps = StationLamps();
    const Canvas hill = HillAtNight();
    const Canvas stars = ManyStars();
    const Canvas shooting = ShootingStar();
    const Canvas library = Library();
    const Canvas sunlight = LibrarySunlight();
    const Canvas book = OpenBook();
    const Canvas sea = Sea();
    const Canvas room = RoomAtNight();
    const Canvas eventA = EventStarWatch();
    const Canvas eventB = EventParting();

    // Backgrounds in all four formats: JPEG for the opaque scenes, TIFF and
    // BMP for two of them, PNG for layers with transparency.
    add(u"STA0000.jpg", station.Jpeg());
    add(u"STA1000.png", train.Png());
    add(u"STA0020.png", lamps.Png());
    add(u"SKY0000.jpg", hill.Jpeg());
    add(u"SKY0100.png", stars.Png());
    add(u"SKY0003.png", shooting.Png());
    add(u"LIB000000.tif", library.Tiff());
    add(u"LIB000010.png", sunlight.Png());
    add(u"LIB000002.png", book.Png());
    add(u"SEA0000.jpg", sea.Jpeg());
    add(u"ROO0000.bmp", room.Bmp());
    add(u"EVA0000.jpg", eventA.Jpeg());
    add(u"EVB0000.jpg", eventB.Jpeg());
    add(u"thumb/EVA.png", eventA.Scaled(140, 105).Png());
    add(u"thumb/EVB.png", eventB.Scaled(140, 105).Png());

    add(u"H010000.jpg", Classroom().Jpeg());
    add(u"H020000.jpg", ShoppingStreet().Jpeg());
    add(u"H030000.tif", SeasideBench().Tiff());
    // Per character: two bodies, for outfits 10 and 20, and three faces. The face's digit is face
    // / 10, so face 20 of A is named A000020.png.
    for (const auto& [letter, look, girl] :
        {std::tuple{u'A', kAkari, true}, std::tuple{u'B', kMinato, false}}) {
        const std::u16string l(1, letter);
        add(l + u"001000.png", Body(look, 10, girl).Png());
        add(l + u"002000.png", Body(look, 20, girl).Png());
        for (const int face : {10, 20, 30})
            add(l + u"0000" + std::u16string(1, char16_t(u'0' + face / 10)) + u"0.png", Face(look, face).Png());
    }

    // The composed pictures the screens show as thumbnails.
    Canvas stationFull = station;
    stationFull.Draw(train, 0, 0);
    stationFull.Draw(lamps, 0, 0);
    Canvas hillFull = hill;
    hillFull.Draw(stars, 0, 0);
    hillFull.Draw(shooting, 0, 0);
    Canvas libraryFull = library;
    libraryFull.Draw(sunlight, 0, 0);
    libraryFull.Draw(book, 0, 0);

    add(u"brand.png", Brand().Png());
    add(u"title/title.png", TitleSheet());
    for (int page = 0; page < 4; ++page)
        add(u"title/rm_base" + std::u16string(1, char16_t(u'1' + page)) + u".png", ManualPage(page).Png());
    add(u"title/rm_parts.png", ManualParts());
    add(u"title/cg_p1.png", AlbumPage(u"CGアルバム", 1, 2));
    add(u"title/cg_p2.png", AlbumPage(u"CGアルバム", 2, 2));
    // The order of the pictures is the order of the thumbnail rows; the placeholder row follows
    // the last.
    add(u"title/cg_thumb1.png", ThumbnailSheet({stationFull, hillFull, libraryFull, sea, room, eventA, eventB}));
    add(u"title/s_p1.png", AlbumPage(u"シーン回想", 1, 1));
    add(u"title/s_thumb1.png", ThumbnailSheet({libraryFull, hillFull, sea}));
    add(u"title/backlogface.png", BacklogFaces());
    for (int i = 0; i < 3; ++i)
        add(u"ed0" + std::u16string(1, char16_t(u'1' + i)) + u".png", Credits(i).Png());

    add(u"select/selbg.png", SelectBackground());
    add(u"turnbg.png", TurnBand());
    // Each choice of the turn screen: its name key, caption, card width (356 for a choice of two,
    // 170 for one of four) and the scene on its card.
    const std::array<std::tuple<std::u16string_view, std::u16string_view, int, const Canvas*>, 6> buttons{{
        {u"AB", u"学校に残る", 356, &libraryFull},
        {u"CD", u"町へ出る", 356, &stationFull},
        {u"A", u"図書室", 170, &libraryFull},
        {u"B", u"丘", 170, &hillFull},
        {u"C", u"商店街", 170, &stationFull},
        {u"D", u"海", 170, &sea},
    }};
    for (const auto& [key, caption, width, scene] : buttons) {
        // Two files per card, _0 unlit and _1 lit.
        for (const bool lit : {false, true})
            add(u"select/SEL_" + std::u16string(key) + (lit ? u"_1.png" : u"_0.png"),
                TurnButton(caption, width, *scene, lit));
    }
    return files;
}

DemoFile SystemPicture()
{
    // One sheet of interface parts: wait icons and message-window buttons along the top, the page
    // cursor, the menu frame and the backlog's scroll parts.
    Canvas c(kWidth, 816, kClear);
    // Wait icons: a star that turns (icon 0) and a dot that circles (icon 1),
    // four 16 x 16 frames each.
    for (int frame = 0; frame < 4; ++frame) {
        // Each frame's centre is 8 pixels into its 16-pixel cell: star frames take x 0 to 63 and
        // dot frames x 64 to 127.
        const float x = float(frame * 16) + 8, y = 24;
        const float turn = float(frame) * kPi / 8;
        std::vector<std::pair<float, float>> star;
        // Ten points alternate outer radius 7 and inner 3, starting at the top; each frame turns
        // the star a further π/8.
        for (int i = 0; i < 10; ++i) {
            const float r = i % 2 ? 3.0f : 7.0f;
            const float a = turn + float(i) * kPi / 5 - kPi / 2;
            star.emplace_back(x + r * std::cos(a), y + r * std::sin(a));
        }
        c.Polygon(star, kGold);
        const float cx = float(64 + frame * 16) + 8;
        c.Ring(cx, y, 5, 1.5f, Rgb(0xC0C8DC, 0.8f));
        // The dot moves a quarter turn per frame, starting straight above the ring's centre.
        const float a = float(frame) * kPi / 2 - kPi / 2;
        c.Circle(cx + 5 * std::cos(a), y + 5 * std::sin(a), 2.5f, kInk);
    }
    // The message window's buttons.
    const std::array<std::u16string_view, 5> captions{u"ログ", u"スキップ", u"オート", u"セーブ", u"ロード"};
    for (int i = 0; i < 5; ++i) {
        // Five 48-pixel buttons from x 0 to 240, with the lighter strip over their upper half; the
        // cursor follows at 242.
        const float left = float(i * 48);
        c.RoundRect(left + 1, 33, left + 47, 55, 6, Rgb(0x101830, 0.8f));
        c.RoundRect(left + 1, 33, left + 47, 44, 6, Rgb(0xFFFFFF, 0.1f));
        c.Text(captions[std::size_t(i)], left + 24, 37, 11, kInk, true, false);
    }
    // The page wait's cursor: a small gold triangle.
    c.Polygon({{242, 36}, {254, 36}, {248, 46}}, kGold);
    // The frame of the menu of choices.
    c.RoundRect(72, 240, 656, 364, 12, Rgb(0xFFD97A, 0.9f));
    // A gold plate with a dark one 3 pixels inside it, which leaves a gold border.
    c.RoundRect(75, 243, 653, 361, 10, Rgb(0x101830, 0.88f));
    // The backlog's scroll track and thumb.
    c.RoundRect(4, 240, 28, 808, 10, Rgb(0x101830, 0.7f));
    // A thin line inside the track, and the thumb drawn beside the track.
    c.Rect(14, 256, 18, 792, Rgb(0xC0C8DC, 0.5f));
    c.RoundRect(32, 240, 56, 272, 8, kGold);
    return {u"SYSTEM.png", c.Png()};
}

} // namespace kestrel::demo
