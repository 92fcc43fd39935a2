// star_regions.cpp: connected areas by runs of cells joined row to row with a union-find.
#include "star_regions.h"

#include <algorithm>
#include <numeric>

namespace korvelux::analysis::detail {

namespace {

// Each row is cut into runs of cells above the threshold, and every run starts with a label of its
// own, an index into parent. Runs that touch a run in the row above have their labels joined. Only
// when all rows are done does a second pass look up each run's root and add its cells to that
// root's area, since a later row can still join two areas that looked separate.
struct Run {
    unsigned row = 0, first = 0, last = 0; // cells first..last of a row, inclusive
    std::uint32_t label = 0;
};

// Each step points the label at its grandparent, which shortens the chain for later lookups.
std::uint32_t rootOf(std::vector<std::uint32_t> &parent, std::uint32_t label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

void join(std::vector<std::uint32_t> &parent, std::uint32_t a, std::uint32_t b) {
    a = rootOf(parent, a);
    b = rootOf(parent, b);
    // The smaller label stays root, so a parent never exceeds its child and no cycle can form.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

} // namespace

StarRegions starRegionsOf(const SuperPixels &sp, double sky, double threshold) {
    StarRegions found;
    std::vector<Run> runs;
    std::vector<std::uint32_t> parent;
    std::size_t previousRow = 0; // index in runs of the previous row's first run
    for (unsigned y = 0; y < sp.height && !found.capped; ++y) {
        const std::size_t thisRow = runs.size();
        std::size_t above = previousRow;
        for (unsigned x = 0; x < sp.width;) {
            if (sp.value(x, y) <= threshold) {
                ++x;
                continue;
            }
            const unsigned first = x;
            while (x < sp.width && sp.value(x, y) > threshold)
                ++x;
            // The break leaves only this row; found.capped ends the outer loop, and the runs
            // stored so far still become areas.
            if (runs.size() == MAX_RUNS) {
                found.capped = true;
                break;
            }
            Run run{y, first, x - 1, static_cast<std::uint32_t>(parent.size())};
            parent.push_back(run.label);
            // Runs of the row above that touch this one, corners included.
            while (above < thisRow && runs[above].last + 1 < first)
                ++above;
            // For a run over cells 5..7 this joins runs above that end at 4 or later and start at
            // 8 or earlier. above itself stays put, as a wide run there may also touch the next
            // run.
            for (std::size_t a = above; a < thisRow && runs[a].first <= run.last + 1; ++a)
                join(parent, runs[a].label, run.label);
            runs.push_back(run);
        }
        previousRow = thisRow;
    }

    // Each root becomes one area, in the order the areas were first met.
    std::vector<std::uint32_t> regionOf(parent.size(), UINT32_MAX);
    for (Run &run : runs) {
        const std::uint32_t root = rootOf(parent, run.label);
        if (regionOf[root] == UINT32_MAX) {
            if (found.regions.size() == MAX_REGIONS) {
                found.capped = true;
                // Later runs of areas already listed must still be added, so the loop goes on.
                continue;
            }
            regionOf[root] = static_cast<std::uint32_t>(found.regions.size());
            StarRegion r;
            r.left = run.first;
            r.right = run.last;
            r.top = r.bottom = run.row;
            found.regions.push_back(r);
        }
        StarRegion &r = found.regions[regionOf[root]];
        r.cells += run.last - run.first + 1;
        r.left = std::min(r.left, run.first);
        r.right = std::max(r.right, run.last);
        r.top = std::min(r.top, run.row);
        r.bottom = std::max(r.bottom, run.row);
        if (run.row == 0 || run.row + 1 == sp.height || run.first == 0 || run.last + 1 == sp.width)
            r.touchesEdge = true;
        const std::uint16_t *cells = sp.cells.data() + std::size_t{run.row} * sp.width;
        for (unsigned x = run.first; x <= run.last; ++x) {
            const double v = static_cast<double>(cells[x] & CELL_VALUE) - sky;
            r.flux += v;
            // Weights 10 at x = 4 and 30 at x = 5 give sumX 190 and flux 40, a centroid of 4.75.
            r.sumX += v * x;
            r.sumY += v * run.row;
            r.saturated |= (cells[x] & SATURATED_CELL) != 0;
        }
    }
    return found;
}

} // namespace korvelux::analysis::detail
