#pragma once
#include "toolkit/dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>

// Records every message box instead of showing it, and answers confirmations from a script.
class RecordingDialogs : public Dialogs
{
  public:
    struct Shown {
        enum Kind { Message, Confirm, Error } kind;
        QString text;
        bool portOpen; // whether a port was open while the box was up
    };

    void ShowMessage(const QString &text) override { record(Shown::Message, text); }
    bool ConfirmOkCancel(const QString &text) override
    {
        record(Shown::Confirm, text);
        return confirmAnswers.isEmpty() ? true : confirmAnswers.takeFirst();
    }
    void ShowError(const QString &text) override { record(Shown::Error, text); }

    // The first lines of plain messages and errors, in order (confirmations left out): the
    // messages' own texts. What the console adds to explain them follows on lines of their own.
    QStringList texts() const
    {
        QStringList out;
        for (const QString &text : fullTexts())
            out << text.section(u'\n', 0, 0);
        return out;
    }
    // Plain messages and errors whole, explanations included.
    QStringList fullTexts() const
    {
        QStringList out;
        for (const Shown &s : shown)
            if (s.kind != Shown::Confirm)
                out << s.text;
        return out;
    }
    // The confirmation questions asked, in order.
    QStringList questions() const
    {
        QStringList out;
        for (const Shown &s : shown)
            if (s.kind == Shown::Confirm)
                out << s.text;
        return out;
    }
    void clear() { shown.clear(); }

    QList<Shown> shown;
    QList<bool> confirmAnswers; // true = OK; an empty list answers OK
    std::function<bool()> portOpenProbe;
    std::function<void(const Shown &)> onShown; // runs while the box is "up"

  private:
    void record(Shown::Kind kind, const QString &text)
    {
        Shown s{kind, text, portOpenProbe ? portOpenProbe() : false};
        shown.append(s);
        if (onShown)
            onShown(s);
    }
};
