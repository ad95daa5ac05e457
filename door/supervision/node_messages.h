// Messages from other nodes: on a multi-line BBS, users and the sysop on
// other nodes leave a message for this node in "NODE" + node number +
// ".RA"; the door shows it at the next screen clear, deletes the file and
// clears the screen again. A Ctrl-A in the message waits for Enter there.
// The message was written by another user, so it is shown as caller text:
// it may colour and move, never act. The file's name is in a folder other
// users write, so it is never opened through a link, and what is there that
// is no regular file (a link, a FIFO, a device) is removed unread.
#pragma once

#include <string>

namespace quelm {

// Where this node's message file is: the configuration's node message
// directory, else the BBS's system directory.
std::string NodeMessagePath();

// Called by every screen clear while the door is active.
void ShowNodeMessages();

void ResetNodeMessages();

}  // namespace quelm
