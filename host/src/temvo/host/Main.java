package temvo.host;

import java.io.File;
import java.io.IOException;
import javax.imageio.ImageIO;
import temvo.graphics.RE.externalge.NativeUtils;

/**
 * Drives the renderer as the emulator does: the lit torus at screen scale 1 and, enlarged, at scale 2; a textured
 * scene; then the library's built-in speed tests. Pictures go to PNG files in the working directory.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws IOException {
        NativeUtils.loadLibrary();
        System.out.println("initNative: " + NativeUtils.initNative());
        NativeUtils.setLogLevel(3);

        LitScene.drawAtOnce(LitScene.write(0));
        write(LitScene.screen(1), "quorrel-scene.png");

        // The same list at scale 2: the library draws every pixel as 2 x 2 sub-pixels and hands the screen over.
        NativeUtils.setScreenScale(2);
        LitScene.drawAtOnce(LitScene.write(0));
        write(LitScene.screen(2), "quorrel-scene-x2.png");
        NativeUtils.setScreenScale(1);

        NativeUtils.setLogLevel(4);
        TexturedScene.render(new File("textured.png"));

        SpeedTests.run();
    }

    private static void write(java.awt.image.BufferedImage image, String name) throws IOException {
        File file = new File(name).getAbsoluteFile();
        ImageIO.write(image, "png", file);
        System.out.println("Wrote " + file);
    }
}
