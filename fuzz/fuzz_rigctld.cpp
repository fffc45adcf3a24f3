// libFuzzer target for the rigctld reply reader: any bytes are what the daemon's port sent.
// The first byte chooses whether \chk_vfo was asked and how the rest is split into reads.

#include "FuzzCheck.h"
#include "radio/RigctldReader.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {


constexpr qsizetype kBound = TRigctldReader::kMaxLine * (TRigctldReader::kMaxReplyLines + 1);

QList<TRigReply> FeedInReads(TRigctldReader &reader, QByteArrayView bytes, unsigned seed)
{
    std::minstd_rand rng(seed);
    QList<TRigReply> replies;
    for (const QByteArrayView read : RandomReads(bytes, rng, 700)) {
        replies += reader.Feed(read);
        Check(reader.Buffered() <= kBound, "buffer beyond its bound");
    }
    return replies;
}

void CheckReply(const TRigReply &r, QByteArrayView input)
{
    Check(r.Command != rcFreq || r.Hz.has_value() == (r.Code == 0), "frequency set iff RPRT 0");
    Check(r.Command != rcPtt || r.Ptt.has_value() == (r.Code == 0), "transmit state set iff RPRT 0");
    Check(r.Command != rcChkVfo || r.VfoMode.has_value() == (r.Code == 0), "VFO mode set iff it read");
    Check(!r.Hz || r.Command == rcFreq, "frequency on another reply");
    Check(!r.Ptt || r.Command == rcPtt, "transmit state on another reply");
    Check(!r.VfoMode || r.Command == rcChkVfo, "VFO mode on another reply");
    if (r.Ptt)
        Check(*r.Ptt >= 0 && *r.Ptt <= 3, "transmit state out of range");
    if (r.Hz) {
        Check(*r.Hz >= 0 && *r.Hz <= TRigctldReader::kMaxHz, "frequency out of range");
        // The digits came from the input (a fraction rounded up leaves the one below it).
        const QByteArray digits = QByteArray::number(*r.Hz);
        // A frequency rounded up is not in the input as such: 14073999.6 would read as 14074000,
        // so "14073999." is accepted too.
        Check(input.contains(digits) || input.contains(QByteArray::number(*r.Hz - 1) + '.'),
              "a frequency the input does not hold");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Runs once before any input and turns the program's log categories off, so they do not write
    // for each malformed line.
    QLoggingCategory::setFilterRules(QStringLiteral("tolvane.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool chkVfo = data[0] & 1;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    TRigctldReader whole;
    if (chkVfo)
        whole.ExpectChkVfo();
    const QList<TRigReply> replies = whole.Feed(input);
    Check(whole.Buffered() <= kBound, "buffer beyond its bound");

    // The same replies whatever the reads.
    TRigctldReader pieces;
    // Each reader has to be told before its first bytes, as the whole one was, or the comparison
    // would not be like for like.
    if (chkVfo)
        pieces.ExpectChkVfo();
    Check(FeedInReads(pieces, input, data[0]) == replies, "replies depend on how the bytes were split");
    // Bytewise feeding makes one call per byte, so longer inputs skip it.
    if (input.size() <= 2048) {
        TRigctldReader bytewise;
        if (chkVfo)
            bytewise.ExpectChkVfo();
        QList<TRigReply> one;
        for (qsizetype i = 0; i < input.size(); ++i)
            one += bytewise.Feed(input.sliced(i, 1));
        Check(one == replies, "replies differ when read a byte at a time");
    }

    Check(replies.size() <= input.count('\n'), "more replies than lines");
    int chk = 0;
    for (const TRigReply &r : replies) {
        CheckReply(r, input);
        chk += r.Command == rcChkVfo;
    }
    Check(chk <= int(chkVfo), "a \\chk_vfo answer nobody asked for");

    // Whatever came before, a real reply after a line feed reads, and nothing stays buffered.
    const QList<TRigReply> after = whole.Feed("\nget_freq:;Frequency: 14074000;RPRT 0\n");
    // The leading LF can finish a line left over from the input and yield one more reply, so two
    // are allowed, with the real one last. Fields not set here must have their default values in
    // that reply.
    TRigReply freq;
    freq.Command = rcFreq;
    freq.Hz = 14074000;
    Check(!after.isEmpty() && after.size() <= 2 && after.last() == freq, "no resynchronisation on a real reply");
    Check(whole.Buffered() == 0, "bytes left after a complete reply");
    return 0;
}
