#pragma once
// The program's entry: the Qt application named "Zelvo" and its ROM browser window.

namespace zelvo::player {

int player_main(int argc, char** argv);

}  // namespace zelvo::player
