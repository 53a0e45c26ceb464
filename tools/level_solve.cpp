#include "tools/level_solve.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tool {

namespace {

constexpr int kCells = 49;
constexpr int kSide = 7;
constexpr uint8_t kBlank = '+';
constexpr int kInf = INT_MAX / 4;

int Column(int cell) { return cell / kSide; }
int Row(int cell) { return cell % kSide; }
int Distance(int a, int b) { return std::abs(Column(a) - Column(b)) + std::abs(Row(a) - Row(b)); }

// The blank's moves and where each takes it: U and D change the row, L and R
// the column (cells are held column by column).
constexpr char kMoveNames[4] = {'U', 'D', 'L', 'R'};
constexpr int kOpposite[4] = {1, 0, 3, 2};

int Neighbour(int cell, int move) {
  switch (move) {
    case 0: return Row(cell) > 0 ? cell - 1 : -1;
    case 1: return Row(cell) < kSide - 1 ? cell + 1 : -1;
    case 2: return Column(cell) > 0 ? cell - kSide : -1;
    default: return Column(cell) < kSide - 1 ? cell + kSide : -1;
  }
}

int MoveIndex(char name) {
  for (int m = 0; m < 4; ++m)
    if (kMoveNames[m] == name) return m;
  return -1;
}

bool SameCharacters(const Grid& start, const Grid& end) {
  std::array<int, 256> count{};
  for (uint8_t b : start) ++count[b];
  for (uint8_t b : end) --count[b];
  return count[kBlank] == 0 && std::count(end.begin(), end.end(), kBlank) == 1 &&
         std::all_of(count.begin(), count.end(), [](int n) { return n == 0; });
}

// The tiles of one character matched to END's cells of that character at the
// least total distance: the Hungarian method with row and column potentials
// (rows are tiles, columns END cells, both numbered from 1). A tile that
// moves is matched again alone, from the potentials it leaves, so a slide
// costs one augmenting path rather than a whole new matching.
struct Group {
  int n = 0;
  std::array<int, kCells> target{};  // END cell of column j
  std::array<int, kCells> at{};      // cell of tile i
  std::array<int, kCells> u{}, v{};  // potentials; u[i] + v[j] <= cost(i, j)
  std::array<int, kCells> owner{};   // tile matched to column j, 0 for none

  int Cost(int i, int j) const { return Distance(at[i], target[j]); }

  // The augmenting path that matches tile i0, which is unmatched and keeps
  // u[i0] + v[j] <= cost(i0, j).
  void Match(int i0) {
    std::array<int, kCells> minv, way{};
    std::array<bool, kCells> used{};
    minv.fill(kInf);
    owner[0] = i0;
    int j0 = 0;
    do {
      used[j0] = true;
      const int i = owner[j0];
      int delta = kInf, j1 = 0;
      for (int j = 1; j <= n; ++j) {
        if (used[j]) continue;
        const int cur = Cost(i, j) - u[i] - v[j];
        if (cur < minv[j]) {
          minv[j] = cur;
          way[j] = j0;
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      for (int j = 0; j <= n; ++j) {
        if (used[j]) {
          u[owner[j]] += delta;
          v[j] -= delta;
        } else {
          minv[j] -= delta;
        }
      }
      j0 = j1;
    } while (owner[j0] != 0);
    do {
      const int j1 = way[j0];
      owner[j0] = owner[j1];
      j0 = j1;
    } while (j0 != 0);
  }

  void MatchAll() {
    u.fill(0);
    v.fill(0);
    owner.fill(0);
    for (int i = 1; i <= n; ++i) Match(i);
  }

  // Tile i has moved: it lets go of its column and is matched again.
  void Rematch(int i) {
    for (int j = 1; j <= n; ++j)
      if (owner[j] == i) owner[j] = 0;
    int least = kInf;
    for (int j = 1; j <= n; ++j) least = std::min(least, Cost(i, j) - v[j]);
    u[i] = least;
    Match(i);
  }

  int Total() const {
    int sum = 0;
    for (int j = 1; j <= n; ++j) sum += Cost(owner[j], j);
    return sum;
  }
};

// A position during the search: the grid, which tile of its character's
// group stands on each cell, and each group's matching.
struct Board {
  Grid cells{};
  int blank = 0;
  std::array<uint8_t, kCells> tile{};   // tile number within its group
  std::array<uint8_t, 256> groupOf{};   // character -> group index + 1
  std::vector<Group> groups;
  std::vector<int> costs;
  int bound = 0;
};

Board MakeBoard(const Grid& start, const Grid& end) {
  Board b;
  b.cells = start;
  for (int c = 0; c < kCells; ++c) {
    const uint8_t ch = end[c];
    if (ch == kBlank) continue;
    if (b.groupOf[ch] == 0) {
      b.groups.emplace_back();
      b.groupOf[ch] = static_cast<uint8_t>(b.groups.size());
    }
    Group& g = b.groups[b.groupOf[ch] - 1];
    g.target[++g.n] = c;
  }
  std::vector<int> placed(b.groups.size(), 0);
  for (int c = 0; c < kCells; ++c) {
    const uint8_t ch = start[c];
    if (ch == kBlank) {
      b.blank = c;
      continue;
    }
    const int g = b.groupOf[ch] - 1;
    const int i = ++placed[static_cast<std::size_t>(g)];
    b.groups[static_cast<std::size_t>(g)].at[i] = c;
    b.tile[c] = static_cast<uint8_t>(i);
  }
  for (Group& g : b.groups) {
    g.MatchAll();
    b.costs.push_back(g.Total());
    b.bound += b.costs.back();
  }
  return b;
}

using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point end;
  long nodes = 0;
  bool passed = false;
  bool Check() {
    if ((++nodes & 1023) == 0 && Clock::now() >= end) passed = true;
    return passed;
  }
};

// One tile slid into the blank, and what it takes to slide it back.
struct Slid {
  int group, tile, from, to, cost;
  Group saved;
};

void Slide(Board& b, int from, Slid& s) {
  const uint8_t ch = b.cells[from];
  s.group = b.groupOf[ch] - 1;
  s.tile = b.tile[from];
  s.from = from;
  s.to = b.blank;
  Group& group = b.groups[static_cast<std::size_t>(s.group)];
  s.saved = group;
  s.cost = b.costs[static_cast<std::size_t>(s.group)];
  b.cells[s.to] = ch;
  b.tile[s.to] = static_cast<uint8_t>(s.tile);
  b.cells[from] = kBlank;
  b.blank = from;
  group.at[s.tile] = s.to;
  group.Rematch(s.tile);
  b.costs[static_cast<std::size_t>(s.group)] = group.Total();
  b.bound += b.costs[static_cast<std::size_t>(s.group)] - s.cost;
}

void SlideBack(Board& b, const Slid& s) {
  b.bound -= b.costs[static_cast<std::size_t>(s.group)] - s.cost;
  b.costs[static_cast<std::size_t>(s.group)] = s.cost;
  b.groups[static_cast<std::size_t>(s.group)] = s.saved;
  b.cells[s.from] = b.cells[s.to];
  b.tile[s.from] = static_cast<uint8_t>(s.tile);
  b.cells[s.to] = kBlank;
  b.blank = s.to;
}

// Depth-first to `limit`, never undoing the move before; the least bound
// above the limit when it fails, -1 when solved.
int Deepen(Board& b, int depth, int limit, int previous, std::string& path, Deadline& deadline) {
  const int f = depth + b.bound;
  if (f > limit) return f;
  if (b.bound == 0) return -1;
  if (deadline.Check()) return kInf;
  int next = kInf;
  for (int m = 0; m < 4; ++m) {
    if (previous >= 0 && m == kOpposite[previous]) continue;
    const int from = Neighbour(b.blank, m);
    if (from < 0) continue;
    Slid slid;
    Slide(b, from, slid);
    path.push_back(kMoveNames[m]);
    const int r = Deepen(b, depth + 1, limit, m, path, deadline);
    if (r == -1) return -1;
    path.pop_back();
    next = std::min(next, r);
    SlideBack(b, slid);
    if (deadline.passed) return kInf;
  }
  return next;
}

bool IdaStar(const Grid& start, const Grid& end, Deadline& deadline, std::string& moves) {
  Board b = MakeBoard(start, end);
  for (int limit = b.bound;;) {
    std::string path;
    const int r = Deepen(b, 0, limit, -1, path, deadline);
    if (r == -1) {
      moves = path;
      return true;
    }
    if (deadline.passed || r >= kInf) return false;
    limit = r;
  }
}

// Best-first on depth + weight * bound, every position seen once: quick to
// reach END, with no promise of the shortest way. A heavier weight finds a
// solution sooner, a lighter one a shorter solution; positions that cannot
// beat `better` (a solution's length already found) are not followed.
bool WeightedSearch(const Grid& start, const Grid& end, int weight, std::size_t better,
                    Deadline& deadline, std::string& moves) {
  struct Node {
    Grid cells;
    int parent;
    int depth;
    int bound;
    char move;
  };
  const Board first = MakeBoard(start, end);
  std::vector<Node> nodes{{start, -1, 0, first.bound, 0}};
  // The positions seen, as indexes into `nodes`: each grid is kept once.
  auto hash = [&nodes](int i) {
    const Grid& g = nodes[static_cast<std::size_t>(i)].cells;
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(g.data()), g.size()));
  };
  auto same = [&nodes](int a, int b) {
    return nodes[static_cast<std::size_t>(a)].cells == nodes[static_cast<std::size_t>(b)].cells;
  };
  std::unordered_set<int, decltype(hash), decltype(same)> seen(1024, hash, same);
  seen.insert(0);
  using Entry = std::pair<int, int>;  // priority, node
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  open.push({weight * first.bound, 0});
  constexpr std::size_t kMaxNodes = 1000000;  // about 100 MB
  while (!open.empty() && !deadline.Check() && nodes.size() < kMaxNodes) {
    const int at = open.top().second;
    open.pop();
    if (nodes[static_cast<std::size_t>(at)].bound == 0) {
      for (int k = at; nodes[static_cast<std::size_t>(k)].parent >= 0;
           k = nodes[static_cast<std::size_t>(k)].parent)
        moves.push_back(nodes[static_cast<std::size_t>(k)].move);
      std::reverse(moves.begin(), moves.end());
      return true;
    }
    const Node node = nodes[static_cast<std::size_t>(at)];
    // The matchings are made once for the position, then each slide
    // matches its one tile again.
    Board b = MakeBoard(node.cells, end);
    for (int m = 0; m < 4; ++m) {
      const int from = Neighbour(b.blank, m);
      if (from < 0) continue;
      Slid slid;
      Slide(b, from, slid);
      nodes.push_back({b.cells, at, node.depth + 1, b.bound, kMoveNames[m]});
      const int added = static_cast<int>(nodes.size()) - 1;
      if (static_cast<std::size_t>(node.depth + 1 + b.bound) < better && seen.insert(added).second)
        open.push({node.depth + 1 + weight * b.bound, added});
      else
        nodes.pop_back();
      SlideBack(b, slid);
    }
  }
  return false;
}

}  // namespace

int MoveBound(const Grid& start, const Grid& end) {
  if (!SameCharacters(start, end)) return -1;
  return MakeBoard(start, end).bound;
}

bool ApplyBlankMoves(Grid& grid, std::string_view moves) {
  const auto blankAt = std::find(grid.begin(), grid.end(), kBlank);
  if (blankAt == grid.end() || std::count(grid.begin(), grid.end(), kBlank) != 1) return false;
  int blank = static_cast<int>(blankAt - grid.begin());
  for (char name : moves) {
    const int m = MoveIndex(name);
    const int from = m < 0 ? -1 : Neighbour(blank, m);
    if (from < 0) return false;
    std::swap(grid[blank], grid[from]);
    blank = from;
  }
  return true;
}

Solution SolveLevel(const Grid& start, const Grid& end, long budgetMs) {
  // A shortest solution is within reach only for a bound up to 20 or 30
  // moves; past that, time is better spent on finding any.
  return SolveLevel(start, end, budgetMs / 4, budgetMs - budgetMs / 4);
}

Solution SolveLevel(const Grid& start, const Grid& end, long shortestMs, long anyMs) {
  Solution s;
  if (!SameCharacters(start, end)) return s;
  const Clock::time_point begin = Clock::now();
  Deadline first{begin + std::chrono::milliseconds(shortestMs)};
  s.found = IdaStar(start, end, first, s.moves);
  s.shortest = s.found;
  s.nodes = first.nodes;
  if (!s.found) {
    Deadline second{Clock::now() + std::chrono::milliseconds(anyMs)};
    // Lighter weights in turn while time is left, each held to beat the
    // solution before it.
    for (const int weight : {5, 3, 2}) {
      std::string moves;
      const std::size_t better = s.found ? s.moves.size() : SIZE_MAX;
      if (WeightedSearch(start, end, weight, better, second, moves)) {
        s.found = true;
        s.moves = moves;
      }
      if (second.passed) break;
    }
    s.nodes += second.nodes;
  }
  return s;
}

}  // namespace tool
