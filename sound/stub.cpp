// stub.cpp -- placeholder so the sound library exists until its subsystem is built.
namespace velkin_sound_stub { int unused = 0; }
