#pragma once
#include "emulator/register_model.h"

#include <QByteArray>
#include <vector>

// Part of an answer on the line: `bytes` go out `delayUs` after the previous part.
struct AnswerChunk {
    qint64 delayUs = 0;
    QByteArray bytes;
};
using AnswerPlan = std::vector<AnswerChunk>; // empty: no answer at all

// One request as the line delivered it, and what goes back.
struct LineExchange {
    enum Kind { Frame, BadChecksum, UnknownCommand } kind = Frame;
    QByteArray request;
    AnswerPlan answer;

    QByteArray answerBytes() const;
};

// Cuts the byte stream into frames by the lengths of the command index. After a frame it cannot
// use (bad checksum, unknown command) it drops everything up to the next gap of the line.
class FrameSplitter
{
  public:
    struct Item {
        LineExchange::Kind kind;
        QByteArray bytes;
    };
    std::vector<Item> push(const QByteArray &bytes);
    // The line has been quiet for the inter-byte gap: a partial frame is dropped (returned)
    // and the next byte starts a frame.
    QByteArray gap();
    bool resyncing() const { return discarding_; }

  private:
    QByteArray buffer_;
    bool discarding_ = false;
};

// Request bytes in, answer bytes out: the frame splitter, the register model, and the fault
// settings of the state file on top.
class ProtocolHandler
{
  public:
    explicit ProtocolHandler(RegisterModel &model) : model_(model) {}

    // Bytes as they arrive; the exchanges of the frames they complete, in order.
    std::vector<LineExchange> feed(const QByteArray &bytes);
    // See FrameSplitter::gap.
    QByteArray gap() { return splitter_.gap(); }

  private:
    AnswerPlan answerFrame(const QByteArray &frame);

    RegisterModel &model_;
    FrameSplitter splitter_;
    quint32 noise_ = 0x2545F491; // the garbage fault's generator
};

// Hex of a request for the trace, with the password bytes and the checksum over them masked.
QString maskedHex(const QByteArray &request);
QString plainHex(const QByteArray &bytes);
