#!/usr/bin/python3
"""The console as a screen reader sees it: through the AT-SPI registry only (pyatspi, the
client library screen readers use). Signs in, reads the lock and the clock's difference on the
state page, starts the day-total walk, reads the walk's count, presses «Запросить» again and
then «Прервать» while it runs; then walks again and looks at the whole window meanwhile. Then
the keyboard alone, as a blind user has it: Tab round the state page (through the closings
table) and Ctrl+Tab, Ctrl+Shift+Tab across the pages. Prints one JSON object of what it read;
exits 1 with a line "error: ..." when the window did not let it."""

import json
import re
import sys
import time

import pyatspi

PASSWORD = sys.argv[1] if len(sys.argv) > 1 else "8153"
PROGRESS = "Ход диагностики фискальной памяти"  # the walk's panel, by its description
COUNT = re.compile(r"Прочитано итогов дня: (\d+)")
STOPPED = "Диагностика прервана пользователем"


class Failed(Exception):
    pass


def wait_for(what, probe, seconds=30.0, every=0.05):
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = probe()
        except Exception:  # an object that went away while it was looked at
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failed(f"{what}: not there after {seconds:.0f} s")
        time.sleep(every)


def find(root, test):
    """The first object under root (depth first) that passes test, or None."""
    if test(root):
        return root
    for child in root:
        if child is not None:
            found = find(child, test)
            if found is not None:
                return found
    return None


def named(role, name):
    return lambda a: a.getRole() == role and a.name == name


def has_state(obj, state):
    return obj.getState().contains(state)


def text_of(obj):
    text = obj.queryText()
    return text.getText(0, text.characterCount)


def press(obj):
    action = obj.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            if not action.doAction(i):
                raise Failed(f"«{obj.name}»: Press refused")
            return
    raise Failed(f"«{obj.name}» has no Press action")


def look(root):
    """What a reader takes in at one look: every object's role, name, description and
    state; the number of objects."""
    root.getRole(), root.name, root.description, root.getState()
    return 1 + sum(look(child) for child in root if child is not None)


# Keys go in through the registry (XTest on X11). Xvfb's keymap is the evdev one: the modifiers
# are pressed by their keycodes, the other keys by their keysyms.
CONTROL = 37
SHIFT = 50
TAB = 0xFF09


def key(sym, ctrl=False, shift=False):
    held = [code for code, on in ((CONTROL, ctrl), (SHIFT, shift)) if on]
    for code in held:
        pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(sym, None, pyatspi.KEY_SYM)
    for code in reversed(held):
        pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_RELEASE)
    time.sleep(0.25)


def focused(root):
    """The object with the keyboard focus under root, the innermost one (a tab widget says it has
    the focus its tab bar has). Hidden pages and a table's cells are not looked into, and a page
    tab's "focused" is not the keyboard's: Qt gives it to the tab of the page shown."""
    role = root.getRole()
    state = root.getState()
    if role == pyatspi.ROLE_PAGE_TAB or not state.contains(pyatspi.STATE_SHOWING):
        return None
    if role != pyatspi.ROLE_TABLE:
        for child in root:
            if child is not None:
                found = focused(child)
                if found is not None:
                    return found
    return root if state.contains(pyatspi.STATE_FOCUSED) else None


def stop_of(obj):
    return f"{obj.getRoleName()}:{obj.name}" if obj is not None else "none"


def shown_page(main_window):
    tabs = find(main_window, lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST)
    for tab in tabs:
        if tab is not None and (has_state(tab, pyatspi.STATE_SELECTED) or has_state(tab, pyatspi.STATE_FOCUSED)):
            return tab.name
    return None


def with_markup(root):
    """Names and descriptions under root that carry markup."""
    found = [f"{root.getRoleName()}: {text}" for text in (root.name, root.description)
             if re.search(r"</?(qt|html|b|i|br|p)\b", text or "")]
    for child in root:
        if child is not None and child.getRole() != pyatspi.ROLE_TABLE:
            found += with_markup(child)
    return found


def count_in(panel):
    match = COUNT.search(panel.name)
    return int(match.group(1)) if match else None


def window(app, title_start):
    return find(app, lambda a: a.getRole() != pyatspi.ROLE_APPLICATION and a.name.startswith(title_start)
                and has_state(a, pyatspi.STATE_SHOWING))


def main():
    seen = {}
    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for("the console on the accessibility bus",
                   lambda: next((a for a in desktop if a is not None and a.name == "fininspector"), None))

    login = wait_for("the login window", lambda: window(app, "Вход"))
    seen["loginRole"] = login.getRoleName()
    password = wait_for("the password field",
                        lambda: find(login, named(pyatspi.ROLE_PASSWORD_TEXT, "Пароль авторизации")))
    password.queryEditableText().setTextContents(PASSWORD)
    enter = find(login, named(pyatspi.ROLE_PUSH_BUTTON, "Войти"))
    wait_for("«Войти» enabled", lambda: has_state(enter, pyatspi.STATE_ENABLED))
    press(enter)

    main_window = wait_for("the main window", lambda: window(app, "Программа фининспектора"))
    factory = find(main_window, named(pyatspi.ROLE_TEXT, "Заводской номер ККМ"))
    seen["factoryNumber"] = wait_for("the factory number read", lambda: text_of(factory))
    # The lock and the clock's difference are said as values, their captions as descriptions.
    lock = find(main_window, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.description == "Блокировка")
    drift = find(main_window, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.description == "Часы ФР и ПК")
    if lock is None or drift is None:
        raise Failed("the lock or the clock's difference is not in the state page's tree")
    seen["lock"] = wait_for("the lock said", lambda: lock.name)
    seen["drift"] = wait_for("the clock's difference said", lambda: drift.name)
    request = find(main_window, named(pyatspi.ROLE_PUSH_BUTTON, "Запросить"))
    day_totals = find(main_window, named(pyatspi.ROLE_TEXT, "Количество итогов дня в ФП"))
    # The panel and «Прервать» are in the tree before the walk, hidden: a reader knows them.
    panel = find(main_window, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.description == PROGRESS)
    stop = find(main_window, named(pyatspi.ROLE_PUSH_BUTTON, "Прервать"))
    for what, obj in (("«Запросить»", request), ("the day-total count", day_totals),
                      ("the walk's panel", panel), ("«Прервать»", stop)):
        if obj is None:
            raise Failed(f"{what} is not in the state page's tree")
    wait_for("«Запросить» enabled", lambda: has_state(request, pyatspi.STATE_ENABLED))
    seen["dayTotalsBefore"] = text_of(day_totals)
    started = time.monotonic()
    look(main_window)
    seen["idleLookSeconds"] = round(time.monotonic() - started, 3)

    # The walk, stopped: the count read twice while it grows, then «Прервать».
    press(request)
    wait_for("«Прервать» shown", lambda: has_state(stop, pyatspi.STATE_SHOWING))
    first = wait_for("a count on the panel", lambda: count_in(panel))
    started = time.monotonic()
    for _ in range(10):
        second = count_in(panel)
    seen["oneReadMs"] = round((time.monotonic() - started) * 100, 1)  # the mean of ten, in ms
    time.sleep(1.0)
    second = count_in(panel)
    # «Запросить» again while the walk runs: the window takes no other operation meanwhile.
    press(request)
    time.sleep(0.5)
    seen["counts"] = [first, second, count_in(panel)]
    started = time.monotonic()
    press(stop)
    seen["pressSeconds"] = round(time.monotonic() - started, 3)
    seen["panelAfterStop"] = wait_for("the walk stopped", lambda: STOPPED in panel.name and panel.name)
    seen["stopShownAfterStop"] = has_state(stop, pyatspi.STATE_SHOWING)
    seen["dayTotalsAfterStop"] = text_of(day_totals)

    # The walk again, whole, with one look at the whole window while it runs.
    press(request)
    wait_for("«Прервать» shown again", lambda: has_state(stop, pyatspi.STATE_SHOWING))
    seen["countBeforeLook"] = count_in(panel)
    started = time.monotonic()
    seen["lookObjects"] = look(main_window)
    seen["lookSeconds"] = round(time.monotonic() - started, 3)
    seen["countAfterLook"] = count_in(panel)
    wait_for("the walk's end", lambda: not has_state(stop, pyatspi.STATE_SHOWING), seconds=120)
    seen["dayTotalsAfterWalk"] = text_of(day_totals)
    seen["markup"] = with_markup(main_window)

    # The keyboard: Tab round the state page until the focus comes back to where it started.
    key(TAB)
    first = wait_for("the keyboard focus in the main window", lambda: focused(main_window))
    stops = [stop_of(first)]
    for _ in range(80):
        key(TAB)
        stops.append(stop_of(focused(main_window)))
        if stops[-1] == stops[0]:
            break
    seen["tabStops"] = stops
    # From inside the closings table, Ctrl+Tab goes round the pages and Ctrl+Shift+Tab back.
    table = find(main_window, lambda a: a.getRole() == pyatspi.ROLE_TABLE and a.name.startswith("Гашения"))
    for _ in range(len(stops)):
        if stop_of(focused(main_window)) == stop_of(table):
            break
        key(TAB)
    seen["tableFocused"] = stop_of(focused(main_window)) == stop_of(table)
    pages = [shown_page(main_window)]
    for _ in range(6):
        key(TAB, ctrl=True)
        pages.append(shown_page(main_window))
    key(TAB, ctrl=True, shift=True)
    pages.append(shown_page(main_window))
    seen["pages"] = pages
    seen["focusAfterPages"] = stop_of(focused(main_window))
    print(json.dumps(seen, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    try:
        main()
    except Failed as e:
        print(f"error: {e}", flush=True)
        sys.exit(1)
