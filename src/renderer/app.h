// The app screen: what an app shows on the gadget, composed from its layers in order — the
// animation layer (or, without one, the card's background: captured pixels, a stored frame or
// the blank colour), the kept mesh, then the app card with its effects.
#pragma once

#include <cstdint>

namespace tovik::renderer::app {

// tovik_screen_card with a checked length: reads the card and draws the app screen at once.
// With background set, the pixels the screen holds now become the card's background.
std::uint32_t set_card(const char* text, std::uint32_t length, bool background, std::uint16_t* screen);
void clear_card();
bool has_card();

// tovik_screen_mesh with a checked length and size: draws the mesh alone on the blank colour
// and keeps it as a layer of the app screen until clear_mesh or the next animation load.
std::uint32_t set_mesh(const char* text, std::uint32_t length, std::uint32_t turn_x, std::uint32_t turn_y,
                       std::uint32_t size, std::uint16_t* screen);
void clear_mesh();

// tovik_screen_anim_tick: advances the animation (and the mesh layer's own turning) and draws
// the app screen; the step showing, or 255 without an animation.
std::uint32_t anim_tick(std::uint32_t elapsed_ms, std::uint16_t* screen, bool& drawn);
// tovik_screen_fx_tick: redraws the app screen with the card's effects at clock_ms; 1 while an
// effect still moves.
std::uint32_t fx_tick(std::uint32_t clock_ms, std::uint16_t* screen);
// tovik_screen_app: draws the app screen as it stands.
void draw(std::uint16_t* screen);
// The screen as the module finished its last drawing (its light and frame over it): the picture
// a page may hand back as a background, which then counts as the app layer's own.
void mark_drawn(const std::uint16_t* screen);

void reset();

}  // namespace tovik::renderer::app
