#pragma once

namespace quarrow {

// Makes the folder chooser's tree present itself to assistive technology as a
// tree of the nodes it shows: role Tree, one TreeItem per shown node, named by
// its caption, with its path as description and its expanded state; no header
// cells. Installed once; later calls do nothing.
void InstallFolderTreeAccessible();

}  // namespace quarrow
