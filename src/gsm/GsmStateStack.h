#pragma once

#include "GsmTypes.h"

#include <QList>

#include <functional>

// What the GSM session is doing, the innermost last: a send above the
// start-up, a notice being collected above either. Every change is said
// once (the session's OnGsmChangeState).
class GsmStateStack
{
public:
    void setOnChange(std::function<void()> aHandler) { fOnChange = std::move(aHandler); }

    void push(TGsmSessionState aState)
    {
        fStates.append(aState);
        changed();
    }
    // The state taken off (gsNone when the stack was empty).
    TGsmSessionState pop()
    {
        const TGsmSessionState s = fStates.isEmpty() ? gsNone : fStates.takeLast();
        changed();
        return s;
    }
    // Empties the stack, then pushes aState: one change.
    void reset(TGsmSessionState aState)
    {
        fStates.clear();
        push(aState);
    }
    TGsmSessionState current() const { return fStates.isEmpty() ? gsNone : fStates.last(); }
    int depth() const { return int(fStates.size()); }

private:
    void changed()
    {
        if (fOnChange)
            fOnChange();
    }

    QList<TGsmSessionState> fStates;
    std::function<void()> fOnChange;
};
