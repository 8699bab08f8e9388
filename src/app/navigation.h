#pragma once
// What a window may ask of the others: open the login, the splash, the grid,
// the administrator menu... Windows call these instead of including each
// other; the program's composition root (src/main) implements them, so it is
// the one place that knows every window.

namespace Navigation {

void showLogin();
// Modal: returns once the two-second loading splash has closed.
void showSplash();
void closeSplash();
void showGrid();
void showAdminMenu();
void showChat();
void showStats();
// Modal: the spot window of a claim; its result comes back through Module1.
void showSpotWindow();

// The administration windows.
void showUsers();

void showUserList();

void showTitleEditor();

void showMessageEditor();

void showClusterSettings();

void showLog();
void closeLog();

// Modal: the purge of old activity.
void showPurge();

void showEditor();

// Closes every window of the session that ends (administration, grid,
// statistics, chat) and forgets its user: the next person at the login window
// finds nothing of it.
void closeSession();

}  // namespace Navigation
