/*
 * Turns resource ids into text by following references through the values gathered from the table.
 * load() must come first: it names the ids wanted, runs the first pass and parses the string pool.
 * resolve() then builds a resource's candidates from values(), which may start another pass, and
 * keeps the outcome in m_resolved, because gathered values are handed out once.
 */
#include "ArscReader.h"

namespace {

const int kMaxReferenceDepth = 4;
// Distinct resources one package may make the reader resolve; a label or an icon needs a few.
const int kMaxResolved = 64;
// What one candidate may add to the index of its resource.
const qint64 kIndexCost = 16;
// Passes one package may make the reader take over its table: the first, and one for each step
// of references that points back at chunks already passed.
const int kMaxPasses = 1 + kMaxReferenceDepth;

} // namespace

ArscReader::ArscReader(ReadBudget *budget)
    : m_budget(budget), m_gathering(budget, kMaxReferenceDepth, kMaxResolved), m_scan(&m_gathering) {}

bool ArscReader::load(TableSource *source, const QVector<quint32> &ids) {
    m_stream.emplace(source);
    for (const quint32 id : ids)
        if (id)
            m_gathering.want(id, 0);
    m_passes = 1;
    return m_scan.first(*m_stream, &m_pool) && (m_pool.isEmpty() || m_values.parse(ByteView(m_pool), m_budget));
}

QVector<ArscGathering::Value> ArscReader::values(quint32 id, int depth) {
    // An id that the passes so far did not gather costs another pass; after five in all it gets no
    // values.
    if (m_stream && !m_gathering.gathered(id) && m_passes < kMaxPasses) {
        ++m_passes;
        m_gathering.want(id, depth);
        m_scan.again(*m_stream);
    }
    return m_gathering.take(id);
}

// With candidates of densities 0, 240 and 0, asking for 240 gives the second, 480 the third (the
// last default) and 0 the first.
const ArscReader::Candidate *ArscReader::Resolved::closest(quint16 density) const {
    const auto same = firstOfDensity.constFind(density);
    if (same != firstOfDensity.constEnd())
        return &candidates.at(same.value());
    if (lastDefault >= 0)
        return &candidates.at(lastDefault);
    return candidates.isEmpty() ? nullptr : &candidates.first();
}

ArscReader::Resolved ArscReader::resolve(quint32 id, int depth) {
    const auto known = m_resolved.constFind(id);
    if (known != m_resolved.constEnd())
        return known.value();
    // m_resolving holds the ids on the current path, so a resource that refers back to itself ends
    // in nothing rather than endless recursion. This empty answer is not recorded in m_resolved.
    if (depth > kMaxReferenceDepth || m_resolving.contains(id) || m_resolved.size() >= kMaxResolved)
        return {};
    m_resolving.insert(id);
    Resolved out;
    auto add = [&out](const Candidate &c) {
        out.candidates.append(c);
        const int at = out.candidates.size() - 1;
        if (!out.firstOfDensity.contains(c.density))
            out.firstOfDensity.insert(c.density, at);
        if (c.density == 0)
            out.lastDefault = at;
    };
    const QVector<ArscGathering::Value> all = values(id, depth);
    out.candidates.reserve(all.size());
    for (const ArscGathering::Value &v : all) {
        if (!m_budget->take(qint64(sizeof(Candidate) + kIndexCost)))
            break;
        if (v.type == AndroidRes::String) {
            if (const std::optional<QString> s = m_values.at(v.data))
                add({v.density, *s});
        } else if (v.type == AndroidRes::Reference) {
            // The target's text is picked for this value's density and listed under it: a 480
            // value referring to a resource with just a 160 text stays a 480 candidate.
            const Resolved target = resolve(v.data, depth + 1);
            if (const Candidate *c = target.closest(v.density))
                add({v.density, c->text});
        }
    }
    m_resolving.remove(id);
    m_resolved.insert(id, out);
    return out;
}

QVector<ArscReader::Candidate> ArscReader::strings(quint32 id) {
    return resolve(id, 0).candidates;
}

QString ArscReader::text(quint32 id) {
    const Resolved all = resolve(id, 0);
    const Candidate *c = all.closest(0);
    return c ? c->text : QString();
}
