/*
 * Turns sized vertices and directed edges into layered coordinates, one independent result per
 * connected component. Within a component, cycles are broken first, because the network simplex
 * ranking needs an acyclic, connected graph. The ranks become layers, and edges spanning several
 * layers are split by dummy vertices so that each remaining edge joins neighbouring layers;
 * crossing reduction and x placement both depend on that. Crossing reduction fixes the
 * left-to-right order, and placement then moves vertices without changing it. Dummies take part in
 * ordering, spacing and the component's width, but only the centres of real vertices are returned.
 */
#include "zelvo/torvel/widgets/disassembly/layered_layout.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace zelvo::torvel::disassembly::layout {
namespace {

// A constraint that rank[head] - rank[tail] is at least minlen. The simplex minimises the sum of
// weight times that difference, so heavier edges are kept shorter.
struct RankEdge {
    std::size_t tail = 0;
    std::size_t head = 0;
    int minlen = 1;
    double weight = 1;
};

// Network simplex over one connected, acyclic graph: a feasible tight spanning tree, then
// exchanges of tree edges with negative cut values until none is left.
class NetworkSimplex {
public:
    // tree_edge_ takes its size from the member edges_, because the parameter has already been
    // moved from. That works only while edges_ is declared before tree_edge_, as members are
    // initialised in declaration order.
    NetworkSimplex(std::size_t n, std::vector<RankEdge> edges)
        : n_(n),
          edges_(std::move(edges)),
          incident_(n),
          rank_(n, 0),
          in_tree_node_(n, false),
          tree_edge_(edges_.size(), false),
          parent_(n),
          parent_edge_(n),
          low_(n),
          lim_(n),
          cut_(n, 0) {
        for (std::size_t e = 0; e < edges_.size(); ++e) {
            incident_[edges_[e].tail].push_back(e);
            incident_[edges_[e].head].push_back(e);
        }
    }

    // Starts from ranks that satisfy every edge and improves them by swapping one tree edge at a
    // time. The result is shifted so that its lowest rank is 0, which lets the caller use ranks as
    // layer indices.
    std::vector<int> run() {
        if (n_ == 0) return {};
        longest_path();
        feasible_tree();
        build_tree();
        // Degenerate pivots can repeat; the cap only guards against that, real graphs end far sooner.
        const std::size_t cap = 20 * (n_ + edges_.size()) + 100;
        for (std::size_t step = 0; step < cap; ++step) {
            const std::size_t leave = leave_vertex();
            if (leave == npos) break;
            const std::size_t enter = enter_edge(parent_edge_[leave]);
            if (enter == npos) break;
            // The flags must change before build_tree, which reads them, and update_ranks must
            // come last because it walks the new parents and preorder.
            tree_edge_[parent_edge_[leave]] = false;
            tree_edge_[enter] = true;
            build_tree();
            update_ranks();
        }
        const int lowest = *std::min_element(rank_.begin(), rank_.end());
        for (int& r : rank_) r -= lowest;
        return rank_;
    }

private:
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    // How much longer an edge is than it must be: 0 means tight, and a negative value would break
    // its constraint.
    int slack(std::size_t e) const { return rank_[edges_[e].head] - rank_[edges_[e].tail] - edges_[e].minlen; }

    // Gives each vertex the length of the longest path reaching it. A vertex becomes ready only
    // after all its incoming edges are counted, so its rank is final when passed on. With a to b,
    // b to c and a to c, all of minlen 1, c gets rank 2 and a to c keeps a slack of 1. Vertices on
    // a cycle would never become ready.
    void longest_path() {
        std::vector<std::size_t> indegree(n_, 0);
        for (const RankEdge& e : edges_) ++indegree[e.head];
        std::vector<std::size_t> ready;
        for (std::size_t v = 0; v < n_; ++v)
            if (indegree[v] == 0) ready.push_back(v);
        while (!ready.empty()) {
            const std::size_t v = ready.back();
            ready.pop_back();
            for (std::size_t e : incident_[v]) {
                if (edges_[e].tail != v) continue;
                const std::size_t h = edges_[e].head;
                rank_[h] = std::max(rank_[h], rank_[v] + edges_[e].minlen);
                if (--indegree[h] == 0) ready.push_back(h);
            }
        }
    }

    // Grows the tree along tight edges and returns its vertex count. Membership persists between
    // calls, so the walk restarts from every vertex already in the tree: the last shift may have
    // made edges tight anywhere on its border.
    std::size_t tight_tree() {
        std::size_t count = 0;
        std::vector<std::size_t> stack;
        for (std::size_t v = 0; v < n_; ++v)
            if (in_tree_node_[v]) {
                ++count;
                stack.push_back(v);
            }
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            for (std::size_t e : incident_[v]) {
                const std::size_t other = edges_[e].tail == v ? edges_[e].head : edges_[e].tail;
                if (in_tree_node_[other] || slack(e) != 0) continue;
                in_tree_node_[other] = true;
                tree_edge_[e] = true;
                ++count;
                stack.push_back(other);
            }
        }
        return count;
    }

    // Repeatedly shifts the whole tree until the nearest outside vertex is joined by a tight edge.
    // Each shift lets tight_tree add at least one vertex, so the loop ends.
    void feasible_tree() {
        in_tree_node_[0] = true;
        while (tight_tree() < n_) {
            std::size_t best = npos;
            int best_slack = std::numeric_limits<int>::max();
            for (std::size_t e = 0; e < edges_.size(); ++e) {
                if (in_tree_node_[edges_[e].tail] == in_tree_node_[edges_[e].head]) continue;
                if (slack(e) < best_slack) {
                    best_slack = slack(e);
                    best = e;
                }
            }
            if (best == npos) return;  // not connected: cannot happen for one component
            // Moving all tree vertices together leaves the lengths inside the tree unchanged, and
            // taking the smallest slack keeps the other border edges feasible. With the tail in
            // the tree at rank 0, the head outside at 3 and minlen 1, the slack is 2, so the tree
            // rises by 2. With the head inside, it sinks instead.
            const int delta = in_tree_node_[edges_[best].tail] ? best_slack : -best_slack;
            for (std::size_t v = 0; v < n_; ++v)
                if (in_tree_node_[v]) rank_[v] += delta;
        }
    }

    // Parents, postorder numbers (low/lim) and cut values of the current tree, rooted at vertex 0.
    void build_tree() {
        std::vector<std::vector<std::size_t>> tree(n_);
        for (std::size_t e = 0; e < edges_.size(); ++e)
            if (tree_edge_[e]) {
                tree[edges_[e].tail].push_back(e);
                tree[edges_[e].head].push_back(e);
            }
        postorder_.clear();
        preorder_.clear();
        parent_.assign(n_, npos);
        parent_edge_.assign(n_, npos);
        int next_lim = 1;
        struct Frame {
            std::size_t v;
            std::size_t next;
            int low;
        };
        // An explicit stack keeps a long chain of vertices from exhausting the call stack.
        std::vector<Frame> stack{{0, 0, next_lim}};
        preorder_.push_back(0);
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < tree[f.v].size()) {
                const std::size_t e = tree[f.v][f.next++];
                const std::size_t other = edges_[e].tail == f.v ? edges_[e].head : edges_[e].tail;
                if (other == parent_[f.v] && e == parent_edge_[f.v]) continue;
                parent_[other] = f.v;
                parent_edge_[other] = e;
                preorder_.push_back(other);
                // push_back may move the frames and leave f dangling, so f is not used again
                // before the loop fetches it anew.
                stack.push_back({other, 0, next_lim});
                continue;
            }
            // low is the smallest number in the subtree and lim the vertex's own, so a subtree is
            // one unbroken range. A root with two leaf children gives them (1, 1) and (2, 2) and
            // gets (1, 3) itself.
            low_[f.v] = f.low;
            lim_[f.v] = next_lim++;
            postorder_.push_back(f.v);
            stack.pop_back();
        }
        // Postorder guarantees that the cut values of a vertex's children are ready when cut_value
        // reads them.
        for (std::size_t v : postorder_)
            if (parent_[v] != npos) cut_[v] = cut_value(v);
    }

    // The cut value of the edge from child to its parent: the weight of edges crossing the split
    // in that edge's direction minus the weight crossing against it. Only the child's own edges
    // are read; its children's cut values stand for everything deeper. For a to b, b to c and a to
    // c of weight 1, with the tree a to b to c rooted at a, c gets 1 + 1 = 2 and b gets 1 - 1 + 2
    // = 2.
    double cut_value(std::size_t child) const {
        const std::size_t pe = parent_edge_[child];
        const bool child_is_tail = edges_[pe].tail == child;
        double value = edges_[pe].weight;
        for (std::size_t f : incident_[child]) {
            if (f == pe) continue;
            const bool is_out = edges_[f].tail == child;
            const std::size_t other = is_out ? edges_[f].head : edges_[f].tail;
            const bool points_to_head = is_out == child_is_tail;
            value += points_to_head ? edges_[f].weight : -edges_[f].weight;
            // True only when f is the tree edge down to one of child's own children. Adding that
            // child's cut value cancels f's weight, since f lies inside the subtree and does not
            // cross the split.
            if (parent_edge_[other] == f) value += points_to_head ? -cut_[other] : cut_[other];
        }
        return value;
    }

    // Returns the lower vertex of a tree edge with a negative cut value, standing for that edge.
    // Such a value means that lengthening the edge shortens others by more weight. npos means the
    // ranking is optimal.
    std::size_t leave_vertex() const {
        for (std::size_t v : postorder_)
            if (parent_[v] != npos && cut_[v] < 0) return v;
        return npos;
    }

    // Tests the postorder range, ends included, so a vertex counts as its own descendant.
    bool descendant(std::size_t v, std::size_t root) const { return low_[root] <= lim_[v] && lim_[v] <= lim_[root]; }

    // Finds the edge that replaces tree_e: one running from the head's side of the split back to
    // the tail's side. The smallest slack must win, because the two sides shift by that amount and
    // any other such edge with less slack would become too short.
    std::size_t enter_edge(std::size_t tree_e) const {
        std::size_t tail_side = edges_[tree_e].tail;
        bool flip = false;
        // The end with the smaller lim is the lower one, whose subtree forms one side of the
        // split. tail_side holds that end even when it is the head; flip records this and reverses
        // both tests below.
        if (lim_[edges_[tree_e].tail] > lim_[edges_[tree_e].head]) {
            tail_side = edges_[tree_e].head;
            flip = true;
        }
        std::size_t best = npos;
        int best_slack = std::numeric_limits<int>::max();
        for (std::size_t e = 0; e < edges_.size(); ++e) {
            if (e == tree_e) continue;
            if (flip == descendant(edges_[e].tail, tail_side) && flip != descendant(edges_[e].head, tail_side) &&
                slack(e) < best_slack) {
                best_slack = slack(e);
                best = e;
            }
        }
        return best;
    }

    // Preorder sets each parent before its children, so one pass makes every tree edge exactly
    // minlen long. The root keeps its rank, and others may drop below 0 until run shifts them.
    void update_ranks() {
        for (std::size_t v : preorder_) {
            if (parent_[v] == npos) continue;
            const RankEdge& e = edges_[parent_edge_[v]];
            rank_[v] = e.tail == v ? rank_[parent_[v]] - e.minlen : rank_[parent_[v]] + e.minlen;
        }
    }

    std::size_t n_;
    std::vector<RankEdge> edges_;
    // Edge numbers touching each vertex, incoming and outgoing alike; users compare the tail to
    // tell them apart.
    std::vector<std::vector<std::size_t>> incident_;
    std::vector<int> rank_;
    std::vector<bool> in_tree_node_;
    std::vector<bool> tree_edge_;
    std::vector<std::size_t> parent_, parent_edge_;
    std::vector<int> low_, lim_;
    // Indexed by the lower vertex of a tree edge, like parent_edge_; the root's entry has no
    // meaning.
    std::vector<double> cut_;
    std::vector<std::size_t> postorder_, preorder_;
};

// Pool-adjacent-violators: the least-squares non-decreasing fit of `target`.
void isotonic(std::vector<double>& target) {
    struct Block {
        double sum;
        double count;
    };
    std::vector<Block> blocks;
    for (double t : target) {
        blocks.push_back({t, 1});
        // Merging can lower the mean enough to break the order with the block before, so the check
        // repeats backwards. For 3, 1, 2 the first two merge to a mean of 2, the last 2 fits after
        // it, and the result is 2, 2, 2.
        while (blocks.size() > 1) {
            Block& b = blocks[blocks.size() - 1];
            Block& a = blocks[blocks.size() - 2];
            if (a.sum / a.count <= b.sum / b.count) break;
            a.sum += b.sum;
            a.count += b.count;
            blocks.pop_back();
        }
    }
    std::size_t i = 0;
    for (const Block& b : blocks)
        for (double k = 0; k < b.count; ++k) target[i++] = b.sum / b.count;
}

struct Adjacency {
    std::vector<std::vector<std::size_t>> up, down;
};

// Takes each edge as running from a layer to the one below, so it needs the graph after long edges
// are split.
Adjacency adjacency(const LayeredGraph& g, std::size_t n) {
    Adjacency a{std::vector<std::vector<std::size_t>>(n), std::vector<std::vector<std::size_t>>(n)};
    for (const auto& [u, v] : g.edges) {
        a.down[u].push_back(v);
        a.up[v].push_back(u);
    }
    return a;
}

// Counts through the layers, so arrays of this size cover every index only if each vertex stands
// in exactly one layer.
std::size_t vertex_count(const LayeredGraph& g) {
    std::size_t n = 0;
    for (const auto& layer : g.order) n += layer.size();
    return n;
}

void positions(const LayeredGraph& g, std::vector<std::size_t>& pos) {
    for (const auto& layer : g.order)
        for (std::size_t i = 0; i < layer.size(); ++i) pos[layer[i]] = i;
}

// Crossings between the edges of v and those of w when v stands left of w, towards both
// neighbouring layers.
std::size_t pair_crossings(const Adjacency& a, const std::vector<std::size_t>& pos, std::size_t v, std::size_t w) {
    // Equal positions mean a shared neighbour, which is no crossing. If v has an upper neighbour
    // at position 2 and w has two at 0 and 1, they add 2.
    std::size_t count = 0;
    for (std::size_t x : a.up[v])
        for (std::size_t y : a.up[w]) count += pos[x] > pos[y] ? 1 : 0;
    for (std::size_t x : a.down[v])
        for (std::size_t y : a.down[w]) count += pos[x] > pos[y] ? 1 : 0;
    return count;
}

void transpose(LayeredGraph& g, const Adjacency& a, std::vector<std::size_t>& pos) {
    for (int pass = 0; pass < 16; ++pass) {
        bool improved = false;
        for (auto& layer : g.order)
            for (std::size_t i = 0; i + 1 < layer.size(); ++i) {
                const std::size_t v = layer[i];
                const std::size_t w = layer[i + 1];
                // Swapping two adjacent vertices changes only the crossings between their own
                // edges, so this local comparison is exact. Demanding a strict gain makes the
                // total fall with each swap and keeps ties from swapping back and forth.
                if (pair_crossings(a, pos, w, v) < pair_crossings(a, pos, v, w)) {
                    std::swap(layer[i], layer[i + 1]);
                    pos[v] = i + 1;
                    pos[w] = i;
                    improved = true;
                }
            }
        if (!improved) return;
    }
}

// Orders one layer by the barycenter of each vertex's neighbours in the fixed layer; vertices
// without such neighbours keep their slot.
void sort_layer(std::vector<std::size_t>& layer, const std::vector<std::vector<std::size_t>>& fixed,
                std::vector<std::size_t>& pos) {
    // Only vertices with neighbours are sorted, and they are dealt back into the slots such
    // vertices held. With barycenters 2, none and 0, the order a, b, c becomes c, b, a. The stable
    // sort leaves ties in their present order.
    std::vector<std::pair<double, std::size_t>> movable;
    std::vector<bool> slot_free(layer.size(), false);
    for (std::size_t i = 0; i < layer.size(); ++i) {
        const auto& ns = fixed[layer[i]];
        if (ns.empty()) continue;
        double sum = 0;
        for (std::size_t u : ns) sum += static_cast<double>(pos[u]);
        movable.emplace_back(sum / static_cast<double>(ns.size()), layer[i]);
        slot_free[i] = true;
    }
    std::stable_sort(movable.begin(), movable.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    std::size_t next = 0;
    for (std::size_t i = 0; i < layer.size(); ++i)
        if (slot_free[i]) {
            layer[i] = movable[next++].second;
            // The next layer in the sweep reads these positions, so they must be current before it
            // is sorted.
            pos[layer[i]] = i;
        }
}

}  // namespace

std::size_t crossings(const LayeredGraph& g) {
    const std::size_t n = vertex_count(g);
    std::vector<std::size_t> pos(n);
    positions(g, pos);
    const std::size_t layers = g.order.size();
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> between(layers);
    for (const auto& [u, v] : g.edges) {
        const auto r = static_cast<std::size_t>(g.rank[u]);
        if (r < layers) between[r].emplace_back(pos[u], pos[v]);
    }
    std::size_t total = 0;
    std::vector<std::size_t> tree;
    for (std::size_t r = 0; r + 1 < layers; ++r) {
        auto& es = between[r];
        // Sorting by upper then lower end puts edges from one upper vertex in rising lower order,
        // so they never count as crossing each other.
        std::sort(es.begin(), es.end());
        const std::size_t width = g.order[r + 1].size();
        tree.assign(width + 1, 0);
        std::size_t seen = 0;
        // Fenwick tree over the lower positions: every earlier edge ending strictly right of this one crosses it.
        for (const auto& [upper, lower] : es) {
            std::size_t not_greater = 0;
            // i & (~i + 1) is the lowest set bit, so i = 6 visits 6, then 4. For the edges (0, 1)
            // and (1, 0), the second finds one edge seen and none ending at or left of 0, which
            // adds 1 - 0 = 1 crossing.
            for (std::size_t i = lower + 1; i > 0; i -= i & (~i + 1)) not_greater += tree[i];
            total += seen - not_greater;
            for (std::size_t i = lower + 1; i <= width; i += i & (~i + 1)) ++tree[i];
            ++seen;
        }
    }
    return total;
}

// Alternates downward and upward sweeps and returns the crossing count of the best order met,
// which is left in g. It stops at no crossings, after four rounds without gain, or when the
// iterations run out.
std::size_t reduce_crossings(LayeredGraph& g, const Options& options) {
    const std::size_t n = vertex_count(g);
    const Adjacency a = adjacency(g, n);
    std::vector<std::size_t> pos(n);
    positions(g, pos);
    std::size_t best = crossings(g);
    auto best_order = g.order;
    int since_best = 0;
    for (int iteration = 0; iteration < options.sweep_iterations && best > 0 && since_best < 4; ++iteration) {
        if (iteration % 2 == 0) {
            for (std::size_t r = 1; r < g.order.size(); ++r) sort_layer(g.order[r], a.up, pos);
        } else {
            // r-- > 1 visits the layers from the last but one up to the first; with three layers,
            // indices 1 and 0. The bottom layer stays fixed, and an empty order runs no step.
            for (std::size_t r = g.order.size(); r-- > 1;) sort_layer(g.order[r - 1], a.down, pos);
        }
        if (options.transpose) transpose(g, a, pos);
        const std::size_t c = crossings(g);
        if (c < best) {
            best = c;
            best_order = g.order;
            since_best = 0;
        } else {
            ++since_best;
        }
    }
    // A later sweep may have made the order worse, so the saved one is restored.
    g.order = std::move(best_order);
    return best;
}

std::vector<Component> layout(std::span<const Vertex> vertices,
                              std::span<const std::pair<std::uint32_t, std::uint32_t>> edges, const Options& options) {
    std::unordered_map<std::uint32_t, std::size_t> index;
    // emplace keeps the first vertex of a repeated id, so edges attach to that one. Later
    // duplicates still get a place, as components of their own.
    for (std::size_t i = 0; i < vertices.size(); ++i) index.emplace(vertices[i].id, i);
    std::vector<std::pair<std::size_t, std::size_t>> valid;
    for (const auto& [s, t] : edges) {
        const auto si = index.find(s);
        const auto ti = index.find(t);
        // Drops edges with an unknown end and edges from a vertex to itself, which could never
        // satisfy a length of at least 1.
        if (si != index.end() && ti != index.end() && si->second != ti->second)
            valid.emplace_back(si->second, ti->second);
    }

    // Connected components by union-find, in order of their first vertex.
    std::vector<std::size_t> root(vertices.size());
    std::iota(root.begin(), root.end(), std::size_t{0});
    auto find = [&](std::size_t v) {
        while (root[v] != v) v = root[v] = root[root[v]];
        return v;
    };
    // Every walk in find shortens the path it follows, so long chains of roots don't stay long.
    for (const auto& [s, t] : valid) root[find(s)] = find(t);
    std::vector<std::size_t> component_of(vertices.size());
    std::vector<std::size_t> local(vertices.size());
    std::vector<std::vector<std::size_t>> members;
    std::unordered_map<std::size_t, std::size_t> component_index;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        const auto [it, fresh] = component_index.emplace(find(v), members.size());
        if (fresh) members.emplace_back();
        component_of[v] = it->second;
        // Each component gets its own dense indices from 0; members maps them back to the input.
        local[v] = members[it->second].size();
        members[it->second].push_back(v);
    }
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> component_edges(members.size());
    for (const auto& [s, t] : valid) component_edges[component_of[s]].emplace_back(local[s], local[t]);

    // A length below 1 would allow both ends of an edge in one layer, which the layered graph
    // can't represent.
    const int minlen = std::max(1, options.minimum_edge_length);
    std::vector<Component> out;
    out.reserve(members.size());
    for (std::size_t c = 0; c < members.size(); ++c) {
        const std::size_t n = members[c].size();
        const auto& ces = component_edges[c];

        // Break cycles: edges that a depth-first walk in vertex order finds leading back are reversed.
        std::vector<std::vector<std::size_t>> out_edges(n);
        for (std::size_t e = 0; e < ces.size(); ++e) out_edges[ces[e].first].push_back(e);
        std::vector<std::uint8_t> state(n, 0);  // 0 unseen, 1 on the walk, 2 done
        std::vector<bool> reversed(ces.size(), false);
        for (std::size_t start = 0; start < n; ++start) {
            if (state[start] != 0) continue;
            std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
            state[start] = 1;
            while (!stack.empty()) {
                // These are references into the stack, so next must be advanced before
                // emplace_back below, which may move the elements.
                auto& [v, next] = stack.back();
                if (next < out_edges[v].size()) {
                    const std::size_t e = out_edges[v][next++];
                    const std::size_t w = ces[e].second;
                    if (state[w] == 1)
                        reversed[e] = true;
                    else if (state[w] == 0) {
                        state[w] = 1;
                        stack.emplace_back(w, 0);
                    }
                    continue;
                }
                // An edge met later that leads to a finished vertex closes no cycle and keeps its
                // direction. In 0 to 1 to 2 to 0, only the last edge reaches a vertex still on the
                // walk, so it is treated as 0 to 2.
                state[v] = 2;
                stack.pop_back();
            }
        }
        // Parallel edges (also those made parallel by reversal) become one edge of summed weight.
        std::unordered_map<std::uint64_t, std::size_t> merged;
        std::vector<RankEdge> rank_edges;
        for (std::size_t e = 0; e < ces.size(); ++e) {
            const std::size_t tail = reversed[e] ? ces[e].second : ces[e].first;
            const std::size_t head = reversed[e] ? ces[e].first : ces[e].second;
            // Packs both ends into one key, the tail in the upper 32 bits, which keeps pairs
            // distinct while local indices fit in 32 bits.
            const std::uint64_t key = (static_cast<std::uint64_t>(tail) << 32) | head;
            const auto [it, fresh] = merged.emplace(key, rank_edges.size());
            if (fresh)
                rank_edges.push_back({tail, head, minlen, 1});
            else
                rank_edges[it->second].weight += 1;
        }
        // The edges are passed as a copy because the split into layers below still needs them.
        const std::vector<int> rank = NetworkSimplex(n, rank_edges).run();

        // Proper layered graph: long edges split by dummy vertices, one per layer crossed.
        LayeredGraph g;
        g.rank = rank;
        // Indices below n are real vertices and dummies follow. width, height and g.rank must grow
        // together so that one index serves all three.
        std::vector<double> width(n), height(n);
        for (std::size_t v = 0; v < n; ++v) {
            width[v] = vertices[members[c][v]].width;
            height[v] = vertices[members[c][v]].height;
        }
        for (const RankEdge& e : rank_edges) {
            std::size_t from = e.tail;
            // An edge from rank 0 to rank 3 gets dummies at ranks 1 and 2 and becomes three edges;
            // one between neighbouring ranks gets none.
            for (int r = rank[e.tail] + 1; r < rank[e.head]; ++r) {
                const std::size_t dummy = g.rank.size();
                g.rank.push_back(r);
                width.push_back(options.dummy_vertex_size);
                height.push_back(options.dummy_vertex_size);
                g.edges.emplace_back(from, dummy);
                from = dummy;
            }
            g.edges.emplace_back(from, e.head);
        }
        const std::size_t total = g.rank.size();
        const int layers = total == 0 ? 0 : *std::max_element(g.rank.begin(), g.rank.end()) + 1;
        g.order.assign(static_cast<std::size_t>(layers), {});

        // Initial order: depth-first from the vertices in rank order, each appended to its layer.
        {
            std::vector<std::vector<std::size_t>> succ(total);
            for (const auto& [u, v] : g.edges) succ[u].push_back(v);
            std::vector<std::size_t> by_rank(total);
            std::iota(by_rank.begin(), by_rank.end(), std::size_t{0});
            std::stable_sort(by_rank.begin(), by_rank.end(),
                             [&](std::size_t l, std::size_t r) { return g.rank[l] < g.rank[r]; });
            std::vector<bool> seen(total, false);
            std::vector<std::size_t> stack;
            for (std::size_t s : by_rank) {
                if (seen[s]) continue;
                stack.push_back(s);
                // Marking on push rather than on pop keeps a vertex with several predecessors from
                // entering the stack, and so its layer, twice.
                seen[s] = true;
                while (!stack.empty()) {
                    const std::size_t v = stack.back();
                    stack.pop_back();
                    g.order[static_cast<std::size_t>(g.rank[v])].push_back(v);
                    // Pushing in reverse makes the first successor come off the stack first.
                    for (auto it = succ[v].rbegin(); it != succ[v].rend(); ++it)
                        if (!seen[*it]) {
                            seen[*it] = true;
                            stack.push_back(*it);
                        }
                }
            }
        }
        reduce_crossings(g, options);

        // x placement: per layer, the least-squares fit of each vertex to the mean x of its
        // neighbours in the layer just placed, keeping the order and the spacing.
        const Adjacency a = adjacency(g, total);
        std::vector<double> x(total, 0);
        for (const auto& layer : g.order) {
            double cursor = 0;
            for (std::size_t i = 0; i < layer.size(); ++i) {
                // Centres are half of both widths plus the spacing apart: widths 100 and 60 with
                // spacing 20 give 100, leaving a gap of 20.
                if (i > 0) cursor += (width[layer[i - 1]] + width[layer[i]]) / 2 + options.vertex_spacing;
                x[layer[i]] = cursor;
            }
        }
        auto place = [&](const std::vector<std::size_t>& layer, bool use_up, bool use_down) {
            if (layer.empty()) return;
            std::vector<double> target(layer.size());
            std::vector<double> offset(layer.size(), 0);
            for (std::size_t i = 0; i < layer.size(); ++i) {
                if (i > 0)
                    offset[i] = offset[i - 1] + (width[layer[i - 1]] + width[layer[i]]) / 2 + options.vertex_spacing;
                double sum = 0;
                std::size_t count = 0;
                if (use_up)
                    for (std::size_t u : a.up[layer[i]]) {
                        sum += x[u];
                        ++count;
                    }
                if (use_down)
                    for (std::size_t u : a.down[layer[i]]) {
                        sum += x[u];
                        ++count;
                    }
                // Subtracting the smallest allowed offset turns the spacing rule into "targets
                // must not decrease", which isotonic solves. Two vertices that must be 100 apart
                // and both aim at 50 have targets 50 and -50; the fit gives 0 and 0, and adding
                // the offsets places them at 0 and 100, evenly around 50. A vertex without
                // neighbours aims at its present x.
                target[i] = (count ? sum / static_cast<double>(count) : x[layer[i]]) - offset[i];
            }
            isotonic(target);
            for (std::size_t i = 0; i < layer.size(); ++i) x[layer[i]] = target[i] + offset[i];
        };
        for (int pass = 0; pass < 4; ++pass) {
            // Each pass lets layers follow the one above on the way down, then the one below on
            // the way up. The last round after the loop weighs both sides together.
            for (std::size_t r = 1; r < g.order.size(); ++r) place(g.order[r], true, false);
            for (std::size_t r = g.order.size(); r-- > 1;) place(g.order[r - 1], false, true);
        }
        for (const auto& layer : g.order) place(layer, true, true);

        // Layers stacked top to bottom, each as tall as its tallest vertex, one spacing and a half apart
        // so the routes between them have room.
        std::vector<double> centre(static_cast<std::size_t>(layers), 0);
        double top = 0;
        for (std::size_t r = 0; r < g.order.size(); ++r) {
            double tallest = 0;
            for (std::size_t v : g.order[r]) tallest = std::max(tallest, height[v]);
            centre[r] = top + tallest / 2;
            // The spacing added after the last layer doesn't reach the component's height, which
            // is taken from the lowest vertex edge instead.
            top += tallest + options.vertex_spacing * 1.5;
        }
        double left = std::numeric_limits<double>::max();
        double right = std::numeric_limits<double>::lowest();
        double bottom = 0;
        for (std::size_t v = 0; v < total; ++v) {
            left = std::min(left, x[v] - width[v] / 2);
            right = std::max(right, x[v] + width[v] / 2);
            bottom = std::max(bottom, centre[static_cast<std::size_t>(g.rank[v])] + height[v] / 2);
        }
        Component component;
        component.width = right - left;
        component.height = bottom;
        component.vertices.reserve(n);
        // Leaves out the dummies and shifts x so that the component's leftmost edge is at 0. Both
        // coordinates are centres, not corners, and each component has its own origin.
        for (std::size_t v = 0; v < n; ++v)
            component.vertices.push_back(
                {vertices[members[c][v]].id, x[v] - left, centre[static_cast<std::size_t>(rank[v])]});
        out.push_back(std::move(component));
    }
    return out;
}

}  // namespace zelvo::torvel::disassembly::layout
