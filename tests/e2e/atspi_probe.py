"""Reads and drives the application through the accessibility bus, as a screen reader does.

Used by the screen-reader end-to-end scripts: each command prints what it found and exits with
status 1 and a message when the window is not what it should be.

  wait-app                     the application is listed by the registry (within 15 s)
  wait-gone                    the registry no longer lists it (within 15 s)
  tree                         prints the tree: role, name, states and value or text, indented
  action NAME [ROLE]           DoAction on the node NAME (a push button unless ROLE is given)
  flood COUNT ROLE NAME...     DoAction COUNT times, on each NAME in turn, each answered before
                               the next; prints how long it took
  select ROLE NAME INDEX       SelectChild INDEX of the node's Selection
  set-value NAME VALUE         sets the slider NAME and prints the value read back
  value NAME                   prints the value of the slider NAME
  text ROLE                    prints the text of the first node with this role name
  text-check ROLE              reads the first such node's text as braille displays and review
                               commands do (CharacterCount, the character, word and line at
                               every offset) and fails where an answer disagrees with GetText
  extents ROLE NAME            prints "X Y W H" of the node, relative to its window
  at X Y                       prints "role 'name'" of the deepest node at a point of the window
  focus ROLE NAME              GrabFocus on the node
  items NAME                   prints the items of the list NAME, one a line, the selected ones
                               after "* "
  listen SECONDS FILE          writes the events a screen reader follows to FILE, one a line:
                               type|role|name|detail1|value
"""

import sys
import time

import gi
gi.require_version("Atspi", "2.0")
import pyatspi
from gi.repository import GLib

APP = "Tessel Serovin"


def fail(message):
    print("atspi_probe: " + message, file=sys.stderr)
    sys.exit(1)


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APP:
            return app
    return None


def app_or_fail():
    app = find_app()
    if app is None:
        fail("the registry lists no application named %r" % APP)
    return app


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find(role, name):
    for node in walk(app_or_fail()):
        if node.getRoleName() == role and node.name == name:
            return node
    fail("no %s named %r" % (role, name))


def describe(node):
    states = sorted(pyatspi.stateToString(s) for s in node.getState().getStates())
    text = ""
    try:
        value = node.queryValue()
        text = " value=%g min=%g max=%g step=%g" % (value.currentValue, value.minimumValue,
                                                    value.maximumValue, value.minimumIncrement)
    except NotImplementedError:
        pass
    try:
        t = node.queryText()
        text += " text=%r" % t.getText(0, -1)
    except NotImplementedError:
        pass
    try:
        action = node.queryAction()
        text += " actions=%s" % ",".join(action.getName(i) for i in range(action.nActions))
    except NotImplementedError:
        pass
    try:
        selection = node.querySelection()
        text += " selected=%s" % ",".join(selection.getSelectedChild(i).name
                                          for i in range(selection.nSelectedChildren))
    except NotImplementedError:
        pass
    return "%s %r [%s]%s" % (node.getRoleName(), node.name, " ".join(states), text)


def print_tree(node, depth=0):
    print("  " * depth + describe(node))
    for child in node:
        if child is not None:
            print_tree(child, depth + 1)


def first_with_role(role):
    for node in walk(app_or_fail()):
        if node.getRoleName() == role:
            return node
    fail("no %s" % role)


# The word at an offset, from its first character to the first of the next word (the
# whitespace after it included), as the word-start boundary has it.
def word_span(text, offset):
    start, end = 0, len(text)
    for i in range(offset, 0, -1):
        if text[i - 1].isspace() and not text[i].isspace():
            start = i
            break
    else:
        start = 0
    i = offset
    while i < len(text) and not text[i].isspace():
        i += 1
    while i < len(text) and text[i].isspace():
        i += 1
    end = i
    return text[start:end], start, end


# A countdown's text moves on each second, so a reading that saw the text change under it
# is taken again; only a reading of one unchanged text can prove the offsets wrong.
def text_check(role):
    for _ in range(5):
        whole, problems = read_by_offsets(first_with_role(role).queryText())
        if not problems:
            print("%d characters, %d words: %r" % (len(whole), len(whole.split()), whole))
            return
        if first_with_role(role).queryText().getText(0, -1) == whole:
            break
    fail("the %s's text %r: %s" % (role, whole, "; ".join(problems[:6])))


def read_by_offsets(t):
    whole = t.getText(0, -1)
    problems = []

    def expect(what, got, wanted):
        if tuple(got) != tuple(wanted):
            problems.append("%s: %r, not %r" % (what, tuple(got), tuple(wanted)))

    if t.characterCount != len(whole):
        problems.append("CharacterCount %d for the %d characters of %r" % (t.characterCount, len(whole), whole))
    for i, c in enumerate(whole):
        got = t.getCharacterAtOffset(i)
        if got != ord(c):
            problems.append("GetCharacterAtOffset(%d): %r, not %r" % (i, got, ord(c)))
        expect("GetTextAtOffset(%d, char)" % i, t.getTextAtOffset(i, pyatspi.TEXT_BOUNDARY_CHAR), (c, i, i + 1))
        expect("GetStringAtOffset(%d, char)" % i, t.getStringAtOffset(i, pyatspi.TEXT_GRANULARITY_CHAR),
               (c, i, i + 1))
        expect("GetTextAtOffset(%d, word)" % i, t.getTextAtOffset(i, pyatspi.TEXT_BOUNDARY_WORD_START),
               word_span(whole, i))
        expect("GetStringAtOffset(%d, word)" % i, t.getStringAtOffset(i, pyatspi.TEXT_GRANULARITY_WORD),
               word_span(whole, i))
        expect("GetTextAtOffset(%d, line)" % i, t.getTextAtOffset(i, pyatspi.TEXT_BOUNDARY_LINE_START),
               (whole, 0, len(whole)))
        expect("GetStringAtOffset(%d, line)" % i, t.getStringAtOffset(i, pyatspi.TEXT_GRANULARITY_LINE),
               (whole, 0, len(whole)))
    if t.getCharacterAtOffset(len(whole)) != 0:
        problems.append("a character past the end: %r" % t.getCharacterAtOffset(len(whole)))
    if t.getText(0, -1) != whole:
        problems.append("the text changed while it was read")
    return whole, problems


def listen(seconds, path):
    out = open(path, "w", buffering=1)

    def on_event(event):
        try:
            role = event.source.getRoleName()
            name = event.source.name
        except Exception:
            role, name = "?", "?"
        value = event.any_data
        if isinstance(value, float):
            value = "%g" % value
        out.write("%s|%s|%s|%d|%s\n" % (event.type, role, name, event.detail1, value))

    types = ["object:state-changed:focused", "object:state-changed:showing", "object:state-changed:checked",
             "object:state-changed:selected", "object:state-changed:sensitive",
             "object:property-change:accessible-name", "object:property-change:accessible-value",
             "object:text-changed:insert", "object:selection-changed", "window:activate", "window:deactivate"]
    pyatspi.Registry.registerEventListener(on_event, *types)
    out.write("listening\n")
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()


def main(argv):
    if not argv:
        fail("no command")
    command, args = argv[0], argv[1:]
    if command == "wait-app":
        deadline = time.monotonic() + 15
        while find_app() is None:
            if time.monotonic() > deadline:
                fail("the registry did not list %r within 15 s" % APP)
            time.sleep(0.2)
    elif command == "wait-gone":
        deadline = time.monotonic() + 15
        while find_app() is not None:
            if time.monotonic() > deadline:
                fail("the registry still lists %r 15 s later" % APP)
            time.sleep(0.2)
    elif command == "tree":
        print_tree(app_or_fail())
    elif command == "action":
        if not find(args[1] if len(args) > 1 else "push button", args[0]).queryAction().doAction(0):
            fail("DoAction on %r was refused" % args[0])
    elif command == "flood":
        nodes = [find(args[1], name).queryAction() for name in args[2:]]
        start = time.monotonic()
        for i in range(int(args[0])):
            nodes[i % len(nodes)].doAction(0)
        print("%s actions in %.0f ms" % (args[0], (time.monotonic() - start) * 1000))
    elif command == "select":
        if not find(args[0], args[1]).querySelection().selectChild(int(args[2])):
            fail("SelectChild %s of %r was refused" % (args[2], args[1]))
    elif command == "set-value":
        slider = find("slider", args[0]).queryValue()
        slider.currentValue = float(args[1])
        print("%g" % slider.currentValue)
    elif command == "value":
        print("%g" % find("slider", args[0]).queryValue().currentValue)
    elif command == "text":
        for node in walk(app_or_fail()):
            if node.getRoleName() == args[0]:
                print(node.queryText().getText(0, -1))
                return
        fail("no %s" % args[0])
    elif command == "text-check":
        text_check(args[0])
    elif command == "extents":
        e = find(args[0], args[1]).queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        print("%d %d %d %d" % (e.x, e.y, e.width, e.height))
    elif command == "at":
        frame = next(node for node in walk(app_or_fail()) if node.getRoleName() == "frame")
        hit = frame.queryComponent().getAccessibleAtPoint(int(args[0]), int(args[1]), pyatspi.WINDOW_COORDS)
        print("none" if hit is None else "%s %r" % (hit.getRoleName(), hit.name))
    elif command == "focus":
        if not find(args[0], args[1]).queryComponent().grabFocus():
            fail("GrabFocus on %r was refused" % args[1])
    elif command == "items":
        for item in find("list", args[0]):
            if item is not None:
                selected = item.getState().contains(pyatspi.STATE_SELECTED)
                print(("* " if selected else "") + item.name)
    elif command == "listen":
        listen(float(args[0]), args[1])
    else:
        fail("unknown command %r" % command)


main(sys.argv[1:])
