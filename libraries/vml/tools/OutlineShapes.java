import java.awt.Color;
import java.awt.Dimension;
import java.awt.geom.Rectangle2D;
import java.io.FileOutputStream;
import org.apache.poi.hslf.usermodel.HSLFAutoShape;
import org.apache.poi.hslf.usermodel.HSLFSlide;
import org.apache.poi.hslf.usermodel.HSLFSlideShow;
import org.apache.poi.sl.usermodel.ShapeType;

/** Writes a presentation of one shape per slide: arguments are the output path, the slide side in points, then
 * triples of shape type, width and height in points; each shape is centred, filled grey and drawn without line. */
public class OutlineShapes {
  public static void main(String[] args) throws Exception {
    int side = Integer.parseInt(args[1]);
    try (HSLFSlideShow show = new HSLFSlideShow()) {
      show.setPageSize(new Dimension(side, side));
      for (int i = 2; i + 2 < args.length; i += 3) {
        int type = Integer.parseInt(args[i]);
        double w = Double.parseDouble(args[i + 1]), h = Double.parseDouble(args[i + 2]);
        HSLFSlide slide = show.createSlide();
        HSLFAutoShape shape = new HSLFAutoShape(ShapeType.forId(type, false));
        shape.setAnchor(new Rectangle2D.Double((side - w) / 2, (side - h) / 2, w, h));
        shape.setFillColor(Color.GRAY);
        shape.setLineColor(null);
        slide.addShape(shape);
      }
      try (FileOutputStream out = new FileOutputStream(args[0])) {
        show.write(out);
      }
    }
  }
}
