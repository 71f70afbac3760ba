/*
 * Integer sine, cosine, vector angle and square root, with no floating point. sin_turn folds any
 * angle into one of four quarters and reads the quarter-wave table forwards or backwards, with a
 * sign. cos_turn is the sine a quarter turn ahead. angle_of binary-searches the first quarter
 * using those sines, then mirrors the result by the signs of x and y.
 */
#include "renderer/trig.h"

namespace tovik::renderer {
namespace {

// sin(i/256 of a quarter turn) × 32,767, rounded, for i = 0 to 255.
constexpr std::int16_t kQuarterWave[256] = {
  0, 201, 402, 603, 804, 1005, 1206, 1407, 1608, 1809, 2009, 2210, 2410, 2611, 2811, 3012,
  3212, 3412, 3612, 3811, 4011, 4210, 4410, 4609, 4808, 5007, 5205, 5404, 5602, 5800, 5998, 6195,
  6393, 6590, 6786, 6983, 7179, 7375, 7571, 7767, 7962, 8157, 8351, 8545, 8739, 8933, 9126, 9319,
  9512, 9704, 9896, 10087, 10278, 10469, 10659, 10849, 11039, 11228, 11417, 11605, 11793, 11980, 12167, 12353,
  12539, 12725, 12910, 13094, 13279, 13462, 13645, 13828, 14010, 14191, 14372, 14553, 14732, 14912, 15090, 15269,
  15446, 15623, 15800, 15976, 16151, 16325, 16499, 16673, 16846, 17018, 17189, 17360, 17530, 17700, 17869, 18037,
  18204, 18371, 18537, 18703, 18868, 19032, 19195, 19357, 19519, 19680, 19841, 20000, 20159, 20317, 20475, 20631,
  20787, 20942, 21096, 21250, 21403, 21554, 21705, 21856, 22005, 22154, 22301, 22448, 22594, 22739, 22884, 23027,
  23170, 23311, 23452, 23592, 23731, 23870, 24007, 24143, 24279, 24413, 24547, 24680, 24811, 24942, 25072, 25201,
  25329, 25456, 25582, 25708, 25832, 25955, 26077, 26198, 26319, 26438, 26556, 26674, 26790, 26905, 27019, 27133,
  27245, 27356, 27466, 27575, 27683, 27790, 27896, 28001, 28105, 28208, 28310, 28411, 28510, 28609, 28706, 28803,
  28898, 28992, 29085, 29177, 29268, 29358, 29447, 29534, 29621, 29706, 29791, 29874, 29956, 30037, 30117, 30195,
  30273, 30349, 30424, 30498, 30571, 30643, 30714, 30783, 30852, 30919, 30985, 31050, 31113, 31176, 31237, 31297,
  31356, 31414, 31470, 31526, 31580, 31633, 31685, 31736, 31785, 31833, 31880, 31926, 31971, 32014, 32057, 32098,
  32137, 32176, 32213, 32250, 32285, 32318, 32351, 32382, 32412, 32441, 32469, 32495, 32521, 32545, 32567, 32589,
  32609, 32628, 32646, 32663, 32678, 32692, 32705, 32717, 32728, 32737, 32745, 32752, 32757, 32761, 32765, 32766,

};

}  // namespace

std::int32_t sin_turn(std::int32_t angle) {
  // The mask brings any angle, negative ones too, into 0 to 1,023 (−1 becomes 1,023); the top two
  // bits pick the quarter and the low eight the step within it.
  const std::int32_t a = angle & (kTurn - 1);
  const std::int32_t i = a & 255;
  std::int32_t v = 0;
  switch (a >> 8) {
    case 0: v = kQuarterWave[i]; break;
    // The falling half of each quarter reads the table backwards. An i of 0 is the peak, which the
    // 256-entry table has no slot for. Angle 300 gives quarter 1, i 44, entry 212.
    case 1: v = i == 0 ? kTrigOne : kQuarterWave[256 - i]; break;
    case 2: v = -kQuarterWave[i]; break;
    default: v = i == 0 ? -kTrigOne : -kQuarterWave[256 - i]; break;
  }
  return v;
}

std::int32_t cos_turn(std::int32_t angle) { return sin_turn(angle + kTurn / 4); }

std::int32_t angle_of(std::int32_t x, std::int32_t y) {
  if (x == 0 && y == 0) return 0;
  // Binary search of the octant's table for the angle whose tangent matches |y| / |x|.
  const std::int64_t ax = x < 0 ? -static_cast<std::int64_t>(x) : x;
  const std::int64_t ay = y < 0 ? -static_cast<std::int64_t>(y) : y;
  // Finds the first angle in 0 to 256 whose tangent is not below |y|/|x|, using 64-bit products.
  // With x at 0, every angle whose cosine is above zero passes the test, so lo reaches 256.
  std::int32_t lo = 0, hi = 256;
  while (lo < hi) {
    const std::int32_t mid = (lo + hi) / 2;
    // sin(mid)/cos(mid) < ay/ax  <=>  sin(mid)·ax < ay·cos(mid)
    if (static_cast<std::int64_t>(sin_turn(mid)) * ax < ay * cos_turn(mid)) lo = mid + 1;
    else hi = mid;
  }
  std::int32_t a = lo;
  if (a > 0 && a <= 256) {
    // Of lo - 1 and lo, keep the nearer tangent.
    const std::int64_t below = ay * cos_turn(a - 1) - static_cast<std::int64_t>(sin_turn(a - 1)) * ax;
    const std::int64_t above = static_cast<std::int64_t>(sin_turn(a)) * ax - ay * cos_turn(a);
    if (below < above) a -= 1;
  }
  // Mirrors into the right quarter: x −1 and y 0 give 0, then 512. A tiny negative y gives 1,024,
  // which the final mask turns into 0.
  if (x < 0) a = kTurn / 2 - a;
  if (y < 0) a = kTurn - a;
  return a & (kTurn - 1);
}

std::uint32_t isqrt(std::uint64_t value) {
  std::uint64_t root = 0;
  // Digit-by-digit root: bit starts at the highest power of four not above value, and each step
  // fixes one bit of the root. For isqrt(10), bit 4 leaves value 6 and root 4, then bit 1 leaves
  // root 3. A value of 0 returns 0.
  std::uint64_t bit = std::uint64_t{1} << 62;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<std::uint32_t>(root);
}

}  // namespace tovik::renderer
