/*
 * Holds the pets' pixel art as constant tables and hands out read-only references into them.
 * Bodies, feet, eyes, marks and head items are grids of letters, one letter per pixel, read row by
 * row, which slot_of turns into colour slots; each pet pairs a body index with seven 0xRRGGBB
 * colours in the order the comment above kPets gives. The lookups clamp an index that is out of
 * range to the first entry instead of failing, except head_item, which answers nullptr. All the
 * tables are constexpr, so the references they give stay valid for the whole run.
 */
#include "renderer/pet_art.h"

#include "renderer/pets.h"

namespace tovik::renderer::pets {
namespace {

// Letters in one body grid: each body string is that many characters plus its terminating NUL, and
// the static_assert below holds every body to it.
constexpr int kCells = kGridWidth * kGridHeight;

// Bodies face right: the eyes sit a little forward of centre and the tail, wing or wisp trails
// behind, so a mirrored pet reads as turned round rather than unchanged.

constexpr char kBlob[] =
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    ".........oooooo........."
    ".......oobbbbbboo......."
    "......obbbbbbbbbbo......"
    ".....oblbbbbbbbbbbo....."
    "....obllbbbbbbbbbbbo...."
    "....oblbbbbbbbbbbbbo...."
    "...obbbbbbbbbbbbbbbbo..."
    "...obbbbbbbbbbbbbbbbo..."
    "..obbbbbbbbbbbbbbbbbbo.."
    "..obbbbbbbbbbbbbbbbbso.."
    "..obbbbbbbbbbbbbbbbsso.."
    "..osbbbbbbbbbbbbbbssso.."
    "...osssssssssssssssso..."
    "....oooooooooooooooo...."
    "........................"
    "........................";

// Each grid is 24 strings of 24 characters joined into one, so the cell at row r, column c sits at
// index r × 24 + c. A letter slot_of does not know, such as '.', maps to -1 there.
constexpr char kCat[] =
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........o........o......"
    ".......oao......oao....."
    "......oaabo....obaao...."
    "......obbbboooobbbbo...."
    "......obbbbbbbbbbbbo...."
    ".....oblbbbbbbbbbbbbo..."
    ".....obllbbbbbbbbbbbo..."
    ".....oblbbbbbbbbbbbbo..."
    ".....obbbbbbbbbbbbbbo..."
    "......obbbbbbbbbbbbo...."
    ".oo....obbbbbbbbbbo....."
    "obbo..obbbbbbbbbbbbo...."
    "obo..obbbbbbbbbbbbbbo..."
    "obo..obbbbbbbbbbbbbbo..."
    "obo..obbbbbbbbbbbbbso..."
    ".obooosbbbbbbbbbbbsso..."
    "..oooooooooooooooooo...."
    "........................"
    "........................";

constexpr char kBird[] =
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "..........ooooo........."
    "........oobbbbboo......."
    ".......obbbbbbbbbo......"
    "......oblbbbbbbbbbo....."
    "......obbbbbbbbbbbbo...."
    ".....obbbbbbbbbbbbbooo.."
    ".....obbbbbbbbbbbbbaaaao"
    ".....obbbbbbbbbbbbbooo.."
    "....obsssbbbllllllbo...."
    "...oobssssbllllllllbo..."
    ".ooosbbsssbllllllllbo..."
    "ossso.obssbllllllbbo...."
    ".ooo...obbbllllbbbo....."
    "........obbbbbbbbo......"
    ".........oooooooo......."
    "........................"
    "........................";

constexpr char kRobot[] =
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "....oooooooooooooooo...."
    "....obbbbbbbbbbbbbbo...."
    "....obllllllllllllbo...."
    "...oobllllllllllllsoo..."
    "..oaobllllllllllllsoao.."
    "..oaobllllllllllllsoao.."
    "...oobllllllllllllsoo..."
    "....obbbbbbbbbbbbbso...."
    "....oooooooooooooooo...."
    "......obbbbbbbbbbo......"
    ".....obbbbbbbbbbbso....."
    ".....obbbbbbbbaabso....."
    ".....obbbbbbbbaabso....."
    ".....osssssssssssso....."
    ".....oooooooooooooo....."
    "........................"
    "........................";

constexpr char kGhost[] =
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "........................"
    "..........oooo.........."
    "........oobbbboo........"
    ".......obbbbbbbbo......."
    "......oblbbbbbbbbo......"
    "......obllbbbbbbbo......"
    ".....oblbbbbbbbbbbo....."
    ".....obbbbbbbbbbbbo....."
    ".....obbbbbbbbbbbbo....."
    "....obbbbbbbbbbbbbbo...."
    "....obbbbbbbbbbbbbbo...."
    "...oobbbbbbbbbbbbbbo...."
    ".oobbbbbbbbbbbbbbbso...."
    "..ooobbbbbbbbbbbbsso...."
    "....obbbbbbbbbbbbsso...."
    "....obbbbbbbbbbbbbso...."
    "....oooooooooooooooo...."
    "........................"
    "........................";

// Guards the grids against a row that is too short or too long, which would shift every later row
// of that body.
static_assert(sizeof kBlob == kCells + 1 && sizeof kCat == kCells + 1 && sizeof kBird == kCells + 1 &&
              sizeof kRobot == kCells + 1 && sizeof kGhost == kCells + 1);

// Feet are 4 × 3 or 3 × 3 grids; the width and height given with each one in kBodies must match
// its length, e.g. kPaw is 12 letters for {kPaw, 4, 3}.
constexpr char kStubFoot[] = "osso" "osso" "oooo";
constexpr char kPaw[] = "obbo" "obbo" "oooo";
constexpr char kClaw[] = ".a." ".a." "aaa";
constexpr char kBoot[] = "obbo" "osso" "oooo";
constexpr char kWisp[] = "obo" "obo" ".o.";

// Indexed by the first number of each kPets entry, so this order (blob, cat, bird, robot, ghost)
// must stay as it is: moving one would give pets the wrong body.
constexpr Body kBodies[] = {
    // blob
    {kBlob, {kStubFoot, 4, 3}, {6, 14}, 21, {9, 15}, 12, 12, 8, 8, 12, 17, 9, 19, 2},
    // cat
    {kCat, {kPaw, 4, 3}, {7, 14}, 21, {10, 15}, 10, 13, 8, 7, 13, 14, 7, 20, 1},
    // bird
    {kBird, {kClaw, 3, 3}, {9, 14}, 21, {10, 15}, 10, 13, 7, 6, 13, 15, 7, 20, 1},
    // robot
    {kRobot, {kBoot, 4, 3}, {7, 13}, 21, {9, 14}, 10, 12, 7, 8, 12, 16, 6, 20, 1},
    // ghost
    {kGhost, {kWisp, 3, 3}, {7, 13}, 21, {9, 14}, 10, 12, 6, 7, 12, 15, 8, 19, 1},
};

// body, then body, shade, light, outline, eyes, accessory, accent.
constexpr PetArt kPets[] = {
    {0, {0x6FD8A8, 0x3FA67C, 0xB8F2D6, 0x1E3B33, 0x1E2430, 0xE2574C, 0xF3A6B8}},  // 0 mint blob
    {1, {0xF0964A, 0xC46A28, 0xFFD0A0, 0x3E2410, 0x1E1A14, 0x3E8DE0, 0xF7B8C4}},  // 1 ginger cat
    {2, {0x5AA8F0, 0x3676C0, 0xD8ECFF, 0x1A2A48, 0x141820, 0xF25C5C, 0xF7A23C}},  // 2 blue bird
    {3, {0xB8C2CC, 0x7E8894, 0x9FE7F5, 0x2A3038, 0x103C48, 0xE0564A, 0xF25C5C}},  // 3 steel robot
    {4, {0xF0F0F8, 0xC4C4DC, 0xFFFFFF, 0x3A3A58, 0x242438, 0xE04A7A, 0xF0A0C0}},  // 4 white ghost
    {0, {0xF29BC2, 0xC86894, 0xFFD3E6, 0x4A2038, 0x2A1A24, 0x5B8DEF, 0xFFE27A}},  // 5 pink blob
    {1, {0x9AA3AE, 0x6C7580, 0xD4DAE0, 0x262B33, 0x3C8C4A, 0xD94848, 0xF2A8B8}},  // 6 grey cat
    {2, {0xE0483C, 0xA82C24, 0xF8C8B8, 0x3C1210, 0x1A1010, 0x48B0E0, 0xF6C440}},  // 7 red bird
    {3, {0xD6A650, 0xA07A30, 0x2A3A2A, 0x3A2A10, 0x7CF07A, 0x4A78D8, 0xF04A4A}},  // 8 brass robot
    {4, {0xC8F4DC, 0x94D0B0, 0xF0FFF6, 0x24483A, 0x1A2A22, 0x9A5AE0, 0xF5B0C0}},  // 9 mint ghost
    {0, {0xF5DC5A, 0xC9A932, 0xFFF3B0, 0x4A3B12, 0x2B2410, 0x3F7FD8, 0xF08A4B}},  // 10 lemon blob
    {1, {0x3A3A48, 0x24242E, 0x6A6A7E, 0x101016, 0xE8D14A, 0xD94848, 0xE890A8}},  // 11 black cat
    {2, {0x52C45A, 0x30923A, 0xF2E85A, 0x163A1A, 0x141A14, 0xE05AA0, 0xF08A30}},  // 12 green bird
    {0, {0x6FD8A8, 0x3FA67C, 0xB8F2D6, 0x1E3B33, 0x1E2430, 0xE2574C, 0xF3A6B8}},  // 13: none, as 0
    {3, {0x3FB6B0, 0x2A8480, 0xE8F6F4, 0x12302E, 0x1A2A2A, 0xF2A23C, 0xF7E04A}},  // 14 teal robot
    {4, {0xC4DCFA, 0x8EB0E0, 0xF0F6FF, 0x24365A, 0x18223A, 0xF2C94C, 0xF5A0B0}},  // 15 blue ghost
    {0, {0xB59AF0, 0x8468C4, 0xDCCEFF, 0x2E2250, 0x1E1830, 0xF2C94C, 0x7FE0C4}},  // 16 lilac blob
    {1, {0xF2E2C4, 0xCDB692, 0xFFF8EA, 0x4A3A28, 0x3A6ED8, 0x8E4EC6, 0xC98A5A}},  // 17 cream cat
    {2, {0xF7D84A, 0xCFA82A, 0xFFF6C8, 0x4A3A0E, 0x1A160A, 0x6A5AE0, 0xF27A3A}},  // 18 yellow bird
    {3, {0xD8504A, 0xA4342F, 0x222833, 0x3A1412, 0xF8E05A, 0x58C0E8, 0x7CE07A}},  // 19 red robot
    {1, {0x9C6A44, 0x70482A, 0xC9976C, 0x2C1A0E, 0x1C1410, 0x4CB87A, 0xF0B8A0}},  // 20 brown cat
};

// Eyes, 3 × 3, by mood (rows) and eye style (dots, wide, sleepy lids). The front of the face is
// on the right, so pupils lean that way.
constexpr char kEyeCells[6][3][10] = {
    // calm
    {"....ee.ee", ".e.eeweee", "...oooeee"},
    // busy: a flat brow over a focused eye
    {"ooo.ee.ee", "oooeeweee", "ooo...eee"},
    // needs you: wide open whatever the style
    {"eeweeeeee", "eeweeeeee", "eeweeeeee"},
    // happy: arcs
    {".e.e.e...", ".e.e.e...", ".e.e.e..."},
    // sleepy: lids half down
    {"...ooo.ee", "...oooeee", "......ooo"},
    // asleep: closed
    {"......eee", "......eee", "......eee"},
};
// Drawn in place of the eye sprite whatever the mood or style: a single middle row of eye colour.
constexpr char kBlinkCells[] = "...eee...";

// Every eye is a 3 × 3 grid, so each kEyeCells string holds 9 letters plus its NUL, which is why
// the innermost array size is 10.
constexpr Sprite make_eye(const char* cells) { return {cells, 3, 3}; }

// Rows are the six moods in the order of kEyeCells, columns the three styles; eye_sprite indexes
// this with the mood and style it clamps.
constexpr Sprite kEyeSprites[6][3] = {
    {make_eye(kEyeCells[0][0]), make_eye(kEyeCells[0][1]), make_eye(kEyeCells[0][2])},
    {make_eye(kEyeCells[1][0]), make_eye(kEyeCells[1][1]), make_eye(kEyeCells[1][2])},
    {make_eye(kEyeCells[2][0]), make_eye(kEyeCells[2][1]), make_eye(kEyeCells[2][2])},
    {make_eye(kEyeCells[3][0]), make_eye(kEyeCells[3][1]), make_eye(kEyeCells[3][2])},
    {make_eye(kEyeCells[4][0]), make_eye(kEyeCells[4][1]), make_eye(kEyeCells[4][2])},
    {make_eye(kEyeCells[5][0]), make_eye(kEyeCells[5][1]), make_eye(kEyeCells[5][2])},
};
constexpr Sprite kBlink = make_eye(kBlinkCells);

// 2 wide and 5 high: four rows of alert colour, a gap, then one more row.
constexpr char kAlertCells[] = "rr" "rr" "rr" ".." "rr";
// 4 × 5 in white; its 20 letters must match the width and height in kSleepMark below.
constexpr char kSleepCells[] = "wwww" "..ww" ".ww." "ww.." "wwww";
constexpr Sprite kAlertMark = {kAlertCells, 2, 5};
constexpr Sprite kSleepMark = {kSleepCells, 4, 5};

// Head item grids vary in size; each one's width and height are written in kHeadItems and checked
// against its length by the static_assert that follows them.
constexpr char kTopHat[] =
    "..oooooo.."
    "..oxxxxo.."
    "..oxxxxo.."
    "..oaaaao.."
    "oooooooooo";
constexpr char kCap[] =
    "..oooo...."
    ".oxxxxo..."
    "oxxwxxxo.."
    "oaaaaaaaao";
constexpr char kCrown[] =
    "o..o..o"
    "oxoaoxo"
    "oxxxxxo"
    "oaxaxao"
    "ooooooo";
constexpr char kBow[] =
    "oo...oo"
    "oxo.oxo"
    "oxxaxxo"
    "oxo.oxo"
    "oo...oo";
constexpr char kFlower[] =
    ".oxo."
    "oxaxo"
    ".oxo."
    "..o..";
constexpr char kAntenna[] =
    ".oo."
    "oaao"
    ".oo."
    "..o."
    "..o.";
constexpr char kBeanie[] =
    "....oo...."
    "...oaao..."
    "..oxxxxo.."
    ".oxxxxxxo."
    "oxxxxxxxxo"
    "oaaaaaaaao";
constexpr char kPartyHat[] =
    "...a..."
    "..oxo.."
    "..oao.."
    ".oxxxo."
    ".oaaao."
    "oxxxxxo";
constexpr char kHalo[] =
    ".xxxxxx."
    "x......x"
    ".xxxxxx.";

// Each size is width × height + 1, e.g. the top hat's 10 × 5 = 50 letters plus the NUL gives 51,
// so a grid edited to a new size must change its entry in kHeadItems too.
static_assert(sizeof kTopHat == 51 && sizeof kCap == 41 && sizeof kCrown == 36 && sizeof kBow == 36 &&
              sizeof kFlower == 21 && sizeof kAntenna == 21 && sizeof kBeanie == 61 && sizeof kPartyHat == 43 &&
              sizeof kHalo == 25);

// Entry n − 1 is item n, so the list must keep the order of the ids in its comments; the
// headphones entry has no cells and no offsets.
constexpr HeadItem kHeadItems[] = {
    {{kTopHat, 10, 5}, 0, 1},   // 1 top hat
    {{kCap, 10, 4}, 1, 2},      // 2 cap, its peak forward
    {{kCrown, 7, 5}, 0, 1},     // 3 crown
    {{kBow, 7, 5}, 4, 2},       // 4 bow, off to the front
    {{nullptr, 0, 0}, 0, 0},    // 5 headphones
    {{kFlower, 5, 4}, 4, 2},    // 6 flower, off to the front
    {{kAntenna, 4, 5}, 0, 1},   // 7 antenna
    {{kBeanie, 10, 6}, 0, 3},   // 8 beanie
    {{kPartyHat, 7, 6}, 0, 1},  // 9 party hat
    {{kHalo, 8, 3}, 0, -1},     // 10 halo, floating
};

}  // namespace

// Maps a grid letter to the colour slot it paints; any other letter, the '.' of empty cells among
// them, answers -1.
int slot_of(char letter) {
  switch (letter) {
    case 'b': return kBody;
    case 's': return kShade;
    case 'l': return kLight;
    case 'o': return kOutline;
    case 'e': return kEyes;
    case 'x': return kAccessory;
    case 'a': return kAccent;
    case 'w': return kWhite;
    case 'p': return kBlush;
    case 'r': return kAlert;
    default: return -1;
  }
}

// An index past the table's 21 entries reads as pet 0, e.g. pet 30 draws the mint blob, as pet 13
// does by its own entry.
const PetArt& pet_art(std::uint8_t pet) { return pet < sizeof kPets / sizeof kPets[0] ? kPets[pet] : kPets[0]; }

// Any body past the last of the five reads as the blob.
const Body& body_art(std::uint8_t body) {
  return body < sizeof kBodies / sizeof kBodies[0] ? kBodies[body] : kBodies[0];
}

// A mood of 6 or more reads as calm and a style of 3 or more as the first style, so any pair of
// bytes gives a sprite, e.g. mood 9 with style 1 gives the calm wide eye.
const Sprite& eye_sprite(std::uint8_t mood, std::uint8_t style) {
  return kEyeSprites[mood < 6 ? mood : 0][style < 3 ? style : 0];
}

const Sprite& blink_sprite() { return kBlink; }
const Sprite& alert_mark() { return kAlertMark; }
const Sprite& sleep_mark() { return kSleepMark; }

// Answers nullptr for id 0, for ids above 10 and for kHeadphones; any other id n gives entry n −
// 1, e.g. id 3 the crown.
const HeadItem* head_item(std::uint8_t id) {
  if (id == 0 || id > 10 || id == kHeadphones) return nullptr;
  return &kHeadItems[id - 1];
}

}  // namespace tovik::renderer::pets
