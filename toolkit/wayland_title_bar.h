#pragma once

class QWidget;

// A fixed window's title bar with the close button only, where Qt's own cannot be had: on Wayland
// Qt draws its title bar itself and always offers minimise and maximise there. The window then
// goes without Qt's decoration and gets a bar of its own at its top (objectName "OwnTitleBar"):
// its title and one close button, which closes it as the close box does; dragging the bar moves
// the window. The window grows by the bar's height; its content, tab order and objectNames stay
// as they are. Elsewhere (X11, offscreen) nothing changes. Called once its layout is set up.
void AddOwnTitleBarOnWayland(QWidget *window);
