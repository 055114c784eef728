#pragma once

// What decides which operations the main window offers, gathered in one place.
struct ActionInputs {
    // The register refused the inspector password (145) or reported that lock at the login, and
    // no password was accepted since. It wins over everything else.
    bool blocked = false;
    bool passwordGiven = false; // the inspector password field holds text
    // The register's state was read since the login: its factory number is known. What cannot be
    // undone goes only to an identified register.
    bool identified = false;
    bool registrationInputs = false; // registration number, INN and new password complete
    bool fiscalReportInputs = false; // a kind chosen and its range valid
    bool eklzReportInputs = false;   // a kind chosen and its parameters valid
    bool archivePassword = false;    // the archive closing's administrator password typed
    bool winterPassword = false;     // the winter-time switch's administrator password typed
    bool clockInputs = false;        // date and time within their ranges
};

// Which operation buttons are enabled; the password submission shows in the blocked state only.
struct ActionStates {
    bool registration = false;
    bool activation = false;
    bool fiscalReport = false;
    bool eklzReport = false;
    bool closeArchive = false;
    bool winterTime = false;
    bool setClock = false;
    bool passwordSubmission = false;

    bool operator==(const ActionStates &) const = default;
};

ActionStates DecideActions(const ActionInputs &in);
