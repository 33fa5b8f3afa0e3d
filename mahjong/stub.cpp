// stub.cpp -- placeholder so the mahjong library exists until its subsystem is built.
namespace velkin_mahjong_stub { int unused = 0; }
