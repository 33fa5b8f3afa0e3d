// stub.cpp -- placeholder until the storage subsystem has sources.
namespace velkin_storage_stub { int unused = 0; }
