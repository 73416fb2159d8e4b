// Most statement and expression forms in one class pair.
class Object2 { public float f(float x) { return x; } };
static class Counter { public int n; public define int Max = 2 * 8; };
class Depot isclass Object2 {
  string name = "depot";
  Object2[] items;
  public int Count(int[] a, string s) {
    int i, total = 0;
    for (i = 0; i < a.size(); i++) { if (a[i] == 0) continue; total = total + a[i]; }
    while (total > Counter.Max) total--;
    s[0, 2] = "ab" + 3 + 1.5 + true;
    switch (total) { case 1: case 2: break; default: total = -total; }
    wait() { on "Train", "Arrived", items[0] : break; on "Timer", "Tick" : continue; }
    L: if (!(s == null) and total != 0 or s < "x") goto L;
    return (int) (total * 2.5) << 1;
  }
  thread void Run() { Counter.n = Counter.n + 1; items = new Object2[4]; items.copy(items); }
};
