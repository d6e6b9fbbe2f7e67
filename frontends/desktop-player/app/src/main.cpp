// zelvo_classic: lists the ROMs under ./roms and plays them.

#include "player_main.hpp"

int main(int argc, char** argv) { return zelvo::player::player_main(argc, argv); }
