#pragma once
// What another window may ask of the grid window while one is open: the spot
// window holds the grid's poll, the cluster settings count a change through
// it. The grid implements these; the composition root (src/main) finds the
// open one, so no window includes the grid's room.

class OpenGrid {
 public:
  // The grid window open now, or none: never creates one.
  static OpenGrid* find();

  // The poll of the change counter.
  virtual void pausePoll() = 0;
  virtual void resumePoll() = 0;
  // Increments the change counter; a stale copy reloads the grid, which stays
  // open.
  virtual void Sumasecuencia() = 0;

 protected:
  ~OpenGrid() = default;
};
