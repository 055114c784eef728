#include "actions.h"

ActionStates DecideActions(const ActionInputs &in)
{
    ActionStates out;
    out.passwordSubmission = in.blocked;
    if (in.blocked)
        return out; // nothing but the password until the register takes one
    // The registration and the fiscal report send the inspector password first: an empty one is
    // a wrong one, and the register locks itself.
    out.registration = in.identified && in.passwordGiven && in.registrationInputs;
    out.activation = in.identified && in.passwordGiven;
    out.fiscalReport = in.passwordGiven && in.fiscalReportInputs;
    out.eklzReport = in.eklzReportInputs;
    out.closeArchive = in.archivePassword;
    out.winterTime = in.winterPassword;
    out.setClock = in.clockInputs;
    return out;
}
