// stub.cpp -- placeholder until the graphics subsystem has sources.
namespace velkin_graphics_stub { int unused = 0; }
