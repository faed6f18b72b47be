#pragma once

// Registration of the four embedded resource sets with the toolkit (memory file system and
// XRC registry), on the window thread after the image and XRC handlers are installed, in this
// order: common, flags, game-specific, bug report. Later lookups go by resource name only.
void initCommonXmlResource();
void initFlagsXmlResource();
void initGameSpecificXmlResource();
void initBugReportXmlResource();
