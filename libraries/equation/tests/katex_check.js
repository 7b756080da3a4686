// Reads a JSON array of LaTeX texts from the file named by the first argument and prints, one a line, the
// index and message of each one that KaTeX refuses with throwOnError.
const fs = require("fs");
const katex = require("katex");
const texts = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
texts.forEach((t, i) => {
  try {
    katex.renderToString(t, { throwOnError: true, strict: "ignore" });
  } catch (e) {
    console.log(i + "\t" + String(e.message).replace(/\n/g, " "));
  }
});
