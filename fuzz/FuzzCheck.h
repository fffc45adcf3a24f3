#pragma once

// What every fuzz target of the program shares: a broken invariant ends the run with its
// name, the first byte of an input chooses between the raw bytes and a structured input, and
// a reader is fed in reads of random sizes.

#include <QByteArrayView>
#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

inline void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// An even first byte: the rest as it is, to raw(); odd: the rest builds an input, in built().
template <typename Raw, typename Built> int RawOrBuilt(const uint8_t *data, size_t size, Raw raw, Built built)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0) {
        raw(QByteArrayView(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1));
    } else {
        FuzzedDataProvider fdp(data + 1, size - 1);
        built(fdp);
    }
    return 0;
}

// bytes in reads of 1 to largest bytes, as a socket or a port may hand them over.
inline QList<QByteArrayView> RandomReads(QByteArrayView bytes, std::minstd_rand &rng, unsigned largest)
{
    QList<QByteArrayView> reads;
    while (!bytes.isEmpty()) {
        const qsizetype n = std::min<qsizetype>(bytes.size(), 1 + qsizetype(rng() % largest));
        reads.append(bytes.first(n));
        bytes = bytes.sliced(n);
    }
    return reads;
}
